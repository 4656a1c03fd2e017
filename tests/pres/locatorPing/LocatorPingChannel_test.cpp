/* The locator ping channel on a real participant: destinations with their
 * reference counts and the one-shot update event, the records of asserted
 * remote participants in the participant's locator table, the check and
 * the reports it hands to the forwarder (only to participants heard
 * pinging; again after a failed or dropped send), the
 * pings that stamp records and those that must not, and the shutdown that
 * retires events and the participant's reference. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/LocatorTable.h"
#include "pres/participant/Participant.h"
#include "pres/EnabledPsServiceFixture.h"
#include "pres/psService/PsServiceFixture.h"
#include "support/LogFixture.h"
#include "vrak/table/Cursor.h"

namespace {

// Builds 127.0.0.last at the given port. Zeroing first matters because destination() compares all
// 16 address bytes and the disabled field. Two locators differ as soon as last or port differs, so
// tests can use tiny ports such as 1 and 2 as labels.
ORXNetioLocator udp(uint8_t last, uint32_t port)
{
    ORXNetioLocator l{};
    l.kind = 1;
    l.address[12] = 127;
    l.address[15] = last;
    l.port = port;
    return l;
}

/* Events the channel posts (held, fired by hand). */
struct LpcHeld {
    int updates = 0;
    int checks = 0;
    int pings = 0;
    // One cookie per posted update event, in posting order. fireUpdate() indexes into it, which
    // lets a test fire an older event after a newer one was posted.
    std::vector<ORXEventCookie> updateCookies;
    ORXEventCookie checkCookie{};
    ORXEventListener *updateListener = nullptr;
    ORXEventListener *checkListener = nullptr;
};
// Global because the postEvent hook is a lambda without captures and has no other place to leave
// what it saw. SetUp resets it for each test.
LpcHeld g_held;

/* Reports as the forwarder sees them: the remote prefix and the ports of
 * the locators in the list, in order. */
struct LpcReport {
    MIGRtpsGuidPrefix prefix;
    std::vector<uint32_t> ports;
};
// Holds the reports whose write succeeded: lpcTransform appends each one before its write, and
// lpcWrite takes it off again if the write is made to fail or drop.
std::vector<LpcReport> g_reports;
// How many of the next service request writes end as failed. Each such write counts it down, so
// setting 1 hits just the first report of a check.
int g_failSends = 0;
int g_dropSends = 0;

// Takes the place of the conversion into a service request sample. It records the remote prefix
// and the locator ports, leaves the sample itself untouched, and answers 0 for another topic or
// kind.
int32_t lpcTransform(const PRESPsServiceBuiltinChannelForwarder *, const char *topic, int32_t kind, const MIGRtpsGuid *,
                     void *, const void *request)
{
    if (strcmp(topic, "DDSServiceRequest") != 0 || kind != 2) return 0;
    const auto *r = static_cast<const PRESLocatorReachabilityRequest *>(request);
    // The prefix is copied, not referenced, so the stored report does not depend on the request's
    // lifetime.
    LpcReport report{*r->remotePrefix, {}};
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(r->list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        /* The record's locator copy follows its node. */
        const auto *locator = reinterpret_cast<const ORXNetioLocator *>(n + 1);
        report.ports.push_back(locator->port);
    }
    // Stored before the outcome of the write is known; lpcWrite relies on this being the last
    // entry when it has to undo it.
    g_reports.push_back(report);
    return 1;
}

// Decides the outcome of a report without a real writer. It depends on lpcTransform having run
// just before for the same report, since it removes the last entry of g_reports on failure or
// drop. Pending failures are used up before pending drops.
int32_t lpcWrite(PRESLocatorPingChannel *, PRESPsWriter *, const MIGRtpsGuid *target, void *, VRAKWorker *)
{
    if (target->objectId != PRES_SERVICE_REQUEST_READER_OID) return 0;
    if (g_failSends > 0) {
        --g_failSends;
        g_reports.pop_back();
        return PRES_LOCATOR_PING_REPORT_FAILED;
    }
    if (g_dropSends > 0) {
        --g_dropSends;
        g_reports.pop_back();
        return PRES_LOCATOR_PING_REPORT_DROPPED;
    }
    return PRES_LOCATOR_PING_REPORT_SENT;
}

class LocatorPingChannelTest : public EnabledPsServiceTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only returns from that function. The macro makes
        // this one stop too, rather than go on with a participant or database that was not
        // created.
        ASSERT_NO_FATAL_FAILURE(EnabledPsServiceTest::SetUp());
        // These globals outlive a test, so counts and cookies left by the previous one would
        // otherwise leak into this one.
        g_held = LpcHeld{};
        g_reports.clear();
        g_failSends = 0;
        g_dropSends = 0;
        // Records the event instead of scheduling it and tells the kinds apart by the listener's
        // callback. The cookie is copied because the pointer belongs to the caller. Returning 1
        // tells the channel that the post succeeded.
        held_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *l,
                             const ORXEventCookie *c, int32_t, const ORXEventActivityInfo *) -> int32_t {
            if (l->onEvent == PRESLocatorPingEventGeneratorListener_onUpdateWriteDestinationsEvent) {
                ++g_held.updates;
                g_held.updateCookies.push_back(*c);
                g_held.updateListener = l;
            } else if (l->onEvent == PRESLocatorPingEventGeneratorListener_onCheckLocalLocatorsEvent) {
                ++g_held.checks;
                g_held.checkCookie = *c;
                g_held.checkListener = l;
            } else if (l->onEvent == PRESLocatorPingEventGeneratorListener_onPingRemoteLocatorsEvent) {
                ++g_held.pings;
            }
            return 1;
        };
        // The service and the facade both get the recording generator, so an event posted through
        // either one is held here and no thread fires it behind the test's back.
        service_->facadeEventGenerator = &held_;
        facade_.eventGenerator = &held_;
        facade_.configurator = configurator_;
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 8, "locator ping writer", worker_);
        ASSERT_NE(writerEa_, nullptr);
        /* The participant's own locators: one of each list. */
        PRESParticipantProperty &own = participant_->property;
        own.builtinUnicastLocators.count = 1;
        own.builtinUnicastLocators.locators[0] = udp(1, 7410);
        own.builtinMulticastLocators.count = 0;
        own.defaultUnicastLocators.count = 1;
        own.defaultUnicastLocators.locators[0] = udp(1, 7411);
        own.defaultMulticastLocators.count = 0;
        PRESLocatorPingChannelProperty property{};
        // Ping every 1 s, check every 2 s. The periodic event test computes its expected next
        // times from these two values.
        property.pingPeriod = {1, 0};
        property.checkPeriod = {2, 0};
        channel_ = PRESLocatorPingChannel_new(participant_, &facade_, writerEa_, &property, worker_);
        ASSERT_NE(channel_, nullptr) << logtest::allLogged();
        forwarder_.transformSampleFromPres = lpcTransform;
        channel_->forwarder = &forwarder_;
        channel_->serviceRequestSample = &sample_;
        // The address of an int cast to a writer. lpcWrite ignores its writer argument, and
        // nothing in a test may read through this pointer as a writer.
        channel_->serviceRequestWriter = reinterpret_cast<PRESPsWriter *>(&sample_);
        // Routes the channel's reports to lpcWrite, so g_failSends and g_dropSends can choose the
        // outcome of a send.
        channel_->writeReport = lpcWrite;
    }

    void TearDown() override
    {
        // Still null if SetUp stopped before creating the channel; there is then nothing to shut
        // down.
        if (channel_ != nullptr) {
            channel_->forwarder = nullptr; /* the stand-in has no deleteSample */
            // Some tests have already shut the channel down themselves, so this also expects a
            // second shutdown to succeed.
            EXPECT_EQ(PRESLocatorPingChannel_shutdown(channel_, worker_), 1) << logtest::allLogged();
        }
        // Comes after the shutdown, because the channel was created with this area, and before the
        // base TearDown, because the call still needs the database and the worker.
        if (writerEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        writerEa_ = nullptr;
        /* Retired events may still be pending: the channel goes once the
         * facade's event thread has stopped. */
        EnabledPsServiceTest::TearDown();
        PRESLocatorPingChannel_delete(channel_);
        channel_ = nullptr;
    }

    /* The destination node of locator, or null. */
    const ORXNetioDestinationListNode *destination(const ORXNetioLocator &locator)
    {
        // Stays null for an empty list, which the loop below treats as nothing to visit.
        ORXNetioDestinationListNode *head = nullptr;
        EXPECT_EQ(ORXNetioDestinationList_startIteration(&channel_->destinations, &head, 0, worker_), 1);
        const ORXNetioDestinationListNode *found = nullptr;
        for (VRAKInlineListNode *n = head != nullptr ? &head->node : nullptr; n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // The list links the embedded nodes; the cast back to the whole entry depends on the
            // node being its first member.
            const auto *d = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
            // An entry that is still linked but marked disabled counts as absent, so a null result
            // means no active destination, not necessarily no list entry.
            if (d->locator.port == locator.port && d->locator.disabled == 0 &&
                memcmp(d->locator.address, locator.address, 16) == 0) {
                found = d;
            }
        }
        // Closes the iteration opened above, on the found and the not found path alike. The
        // returned pointer is used after this, so a test should read it before it changes the
        // destinations again and look it up anew afterwards.
        EXPECT_EQ(ORXNetioDestinationList_endIteration(&channel_->destinations, worker_), 1);
        return found;
    }

    // Fires the held update event with the given position in posting order and returns the
    // callback's result; the tests expect 0, as the event is not to be repeated. An index beyond
    // the posted events makes at() throw, which fails the test.
    int32_t fireUpdate(size_t index)
    {
        ORXNtpTime t{}, s{}, now{};
        return PRESLocatorPingEventGeneratorListener_onUpdateWriteDestinationsEvent(
            g_held.updateListener, &t, &s, &now, &now, &now, &g_held.updateCookies.at(index), worker_);
    }

    PRESLocatorPingRemoteInfo remote(const ORXNetioLocator *unicast, uint32_t count, ORXNtpTime lease)
    {
        PRESLocatorPingRemoteInfo info{};
        info.reachabilityLeaseDuration = lease;
        // The same list serves as metatraffic and as default unicast, so every locator passed in
        // is referenced twice by one participant. The info keeps the caller's pointer, so the
        // array has to outlive it.
        info.metatrafficUnicast = {count, unicast};
        info.defaultUnicast = {count, unicast};
        return info;
    }

    /* A ping of prefix's participant to our default unicast locator. */
    int32_t pingFrom(const MIGRtpsGuidPrefix &prefix)
    {
        // Writer and sender carry the same prefix and differ in object id, which is what a ping
        // that is not ignored looks like.
        const MIGRtpsGuid writer = {prefix.hostId, prefix.appId, prefix.instanceId, PRES_LOCATOR_PING_WRITER_OID};
        const MIGRtpsGuid sender = {prefix.hostId, prefix.appId, prefix.instanceId, 0x1C1u};
        // Port 7411 is the default unicast locator from SetUp. A ping made here therefore renews
        // that record and leaves the one of 7410 alone.
        const ORXNetioLocator ours = udp(1, 7411);
        int32_t ignored = 1;
        return PRESLocatorPingChannel_onPing(channel_, &ignored, &writer, &sender, &ours, worker_);
    }

    /* Moves every record of prefix's last stamp back by seconds. */
    void ageRecords(const MIGRtpsGuidPrefix &prefix, int64_t seconds)
    {
        PRESLocatorPingIterator it{};
        ASSERT_EQ(PRESLocatorParticipantTable_getIterator(participant_, &it, worker_), 1);
        while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
            // Comparing the host id is enough here because the participants used in these tests
            // have different ones. With the one-hour lease, 7200 seconds back puts a fresh stamp
            // 3600 seconds past its end.
            if (it.key->prefix.hostId == prefix.hostId) it.readWrite->timestamp.sec -= seconds;
        }
        // The iterator's cursor is still open after the last record and has to be finished by the
        // caller.
        VRAKCursor_finish(it.cursor);
    }

    ORXEventGenerator held_{};
    COMMENDFacade facade_{};
    VRAKExclusiveArea *writerEa_ = nullptr;
    PRESLocatorPingChannel *channel_ = nullptr;
    PRESPsServiceBuiltinChannelForwarder forwarder_{};
    int sample_ = 0;
    const MIGRtpsGuidPrefix peer_ = {0x0A000002u, 7u, 8u};
    // Long enough that no record runs out while a test runs; expiry is brought about by ageRecords
    // alone.
    const ORXNtpTime hour_ = {3600, 0};
};

TEST_F(LocatorPingChannelTest, ALocatorOfTwoListsIsOneDestinationWithTwoReferences)
{
    const ORXNetioLocator shared = udp(2, 7410);
    const PRESLocatorPingRemoteInfo info = remote(&shared, 1, hour_);
    // The null argument means that there are no earlier lists to compare with, so both lists of
    // info are added in full.
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipantDestinations(channel_, &info, nullptr, worker_), 1);
    const ORXNetioDestinationListNode *node = destination(shared);
    ASSERT_NE(node, nullptr);
    // One from the metatraffic list and one from the default list, on a single entry.
    EXPECT_EQ(node->refCount, 2);
    /* Asserting again with the same lists changes nothing. */
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipantDestinations(channel_, &info, &info, worker_), 1);
    // With equal old and new lists there is no difference to apply. A count of 4 here would mean
    // that repeated announcements pile up references that no removal takes back.
    EXPECT_EQ(destination(shared)->refCount, 2);
    /* One list gone keeps it pinged; both gone removes it; a locator that is
     * no destination changes nothing. */
    ASSERT_EQ(PRESLocatorPingChannel_removeDestinations(channel_, &shared, 1, worker_), 1);
    ASSERT_NE(destination(shared), nullptr);
    ASSERT_EQ(PRESLocatorPingChannel_removeDestinations(channel_, &shared, 1, worker_), 1);
    EXPECT_EQ(destination(shared), nullptr);
    const ORXNetioLocator stranger = udp(9, 1);
    EXPECT_EQ(PRESLocatorPingChannel_removeDestinations(channel_, &stranger, 1, worker_), 1);
    /* The channel is not enabled: no event was posted. */
    EXPECT_EQ(g_held.updates, 0);
}

TEST_F(LocatorPingChannelTest, AnUpdateTouchesOnlyTheLocatorsThatDiffer)
{
    const ORXNetioLocator before[2] = {udp(2, 1), udp(2, 2)};
    const ORXNetioLocator after[3] = {udp(2, 2), udp(2, 3), udp(2, 4)};
    const PRESLocatorPingLocatorList oldList = {2, before};
    const PRESLocatorPingLocatorList newList = {3, after};
    // Brings in the old list first, since the update below works from the difference between the
    // two lists and expects the old one to be in place.
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, before, 2, worker_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_updateDestinations(channel_, &oldList, &newList, worker_), 1);
    // Ports 1 and 2 become 2, 3 and 4: port 1 is dropped, port 2 stays, 3 and 4 are added.
    EXPECT_EQ(destination(before[0]), nullptr);
    // The shared locator was neither added again, which would give 2, nor dropped.
    EXPECT_EQ(destination(after[0])->refCount, 1);
    EXPECT_NE(destination(after[1]), nullptr);
    EXPECT_NE(destination(after[2]), nullptr);
}

TEST_F(LocatorPingChannelTest, EndpointDestinations)
{
    const MIGRtpsGuid guid = {peer_.hostId, peer_.appId, peer_.instanceId, 0x102u};
    const ORXNetioLocator own = udp(3, 5000);
    const PRESLocatorPingLocatorList unicast = {1, &own};
    ORXNetioLocator noMulticast{};
    noMulticast.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    /* Derived unicast locators and a kind -1 multicast locator add none. */
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteEndpointDestinations(channel_, &guid, 1, &unicast, nullptr,
                                                                      &noMulticast, nullptr, worker_),
              1);
    EXPECT_EQ(destination(own), nullptr);
    const ORXNetioLocator multicast = udp(4, 6000);
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteEndpointDestinations(channel_, &guid, 0, &unicast, nullptr, &multicast,
                                                                      &noMulticast, worker_),
              1);
    // The same unicast list as above now counts, because the flag that marks it as derived is 0.
    EXPECT_NE(destination(own), nullptr);
    EXPECT_NE(destination(multicast), nullptr);
}

TEST_F(LocatorPingChannelTest, OnlyTheLatestUpdateEventActsAndShutdownRetiresThemAll)
{
    channel_->enabled = 1; /* what enable leaves, without a service request writer */
    const ORXNetioLocator a = udp(5, 1), b = udp(5, 2);
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &a, 1, worker_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &b, 1, worker_), 1);
    /* A second reference changes no destination: no event. */
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &b, 1, worker_), 1);
    // Three additions but two events: the first two each created a destination, the third merely
    // raised the count of b.
    ASSERT_EQ(g_held.updates, 2);
    // Event 0 belongs to the state before b was added. It is outdated by event 1 and must leave
    // the applied epoch at 0.
    EXPECT_EQ(fireUpdate(0), 0);
    EXPECT_EQ(channel_->appliedDestinationsEpoch, 0u) << "a stale update acted";
    EXPECT_EQ(fireUpdate(1), 0);
    EXPECT_EQ(channel_->appliedDestinationsEpoch, channel_->destinationsEpoch);
    // Posts a third event that stays unfired, so that one is still pending when the channel shuts
    // down.
    ASSERT_EQ(PRESLocatorPingChannel_removeDestinations(channel_, &a, 1, worker_), 1);
    ASSERT_EQ(g_held.updates, 3);
    const uint32_t applied = channel_->appliedDestinationsEpoch;
    // Set by hand because enable did not run here; the shutdown has to clear it.
    participant_->participantChannels[1] = channel_;
    channel_->forwarder = nullptr;
    ASSERT_EQ(PRESLocatorPingChannel_shutdown(channel_, worker_), 1);
    EXPECT_EQ(participant_->participantChannels[1], nullptr) << "the participant still refers to the channel";
    EXPECT_EQ(fireUpdate(2), 0);
    // Event 2 was the latest one and would have moved the applied epoch had the shutdown not
    // retired it.
    EXPECT_EQ(channel_->appliedDestinationsEpoch, applied);
    /* Changes after shutdown post nothing. */
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &a, 1, worker_), 1);
    EXPECT_EQ(g_held.updates, 3);
}

TEST_F(LocatorPingChannelTest, TheFirstCheckAfterTheFirstPingReportsEveryLocalLocatorAndLaterOnesOnlyChanges)
{
    const ORXNetioLocator peerLocator = udp(2, 7410);
    const PRESLocatorPingRemoteInfo info = remote(&peerLocator, 1, hour_);
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &peer_, &info, nullptr, worker_), 1)
        << logtest::allLogged();
    /* Announced but never heard: nothing is sent to it, however often. */
    for (int i = 0; i < 2; ++i) ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    EXPECT_TRUE(g_reports.empty()) << "a participant that never pinged was sent a report";
    /* Its first ping: the next check reports every reachable record. */
    ASSERT_EQ(pingFrom(peer_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].prefix.hostId, peer_.hostId);
    // The ping renewed just 7411, yet 7410 is listed as well: an asserted participant's records
    // start out within their lease, even before a ping reaches them.
    EXPECT_EQ(g_reports[0].ports, (std::vector<uint32_t>{7410, 7411}));
    /* Nothing changed: nothing is sent. An update of the participant keeps
     * its records. */
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &peer_, &info, &info, worker_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    EXPECT_EQ(g_reports.size(), 1u);
    /* Both records run out: an empty list goes out, then nothing. */
    ageRecords(peer_, 7200);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    ASSERT_EQ(g_reports.size(), 2u);
    // Going from two reachable locators to none is a change in itself, so the remote side is told
    // with an empty list.
    EXPECT_TRUE(g_reports[1].ports.empty());
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(LocatorPingChannelTest, AFailedOrDroppedSendIsRepeatedAtTheNextCheck)
{
    const ORXNetioLocator peerLocator = udp(2, 7410);
    const PRESLocatorPingRemoteInfo info = remote(&peerLocator, 1, hour_);
    const MIGRtpsGuidPrefix other = {0x0A000003u, 1u, 1u};
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &peer_, &info, nullptr, worker_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &other, &info, nullptr, worker_), 1);
    /* A drop (no room in the writer) is counted and is no failure of the
     * check; a failed write is. */
    struct Case {
        const char *what;
        // Points at the global that triggers this outcome, so one loop body can drive both cases.
        int *counter;
        int32_t checkResult;
        uint64_t dropped;
    };
    const Case cases[] = {{"failed", &g_failSends, 0, 0}, {"dropped", &g_dropSends, 1, 1}};
    for (const Case &c : cases) {
        ASSERT_EQ(pingFrom(peer_), 1);
        ASSERT_EQ(pingFrom(other), 1);
        ageRecords(peer_, 7200); /* both records run out: peer_'s list changes */
        ageRecords(other, 7200);
        // Sends the expired state while nothing fails, so the next change is the return of one
        // locator for each participant.
        ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1) << c.what;
        // Renews 7411 for both participants; 7410 stays expired, which is why the lists below hold
        // a single port.
        ASSERT_EQ(pingFrom(peer_), 1);
        ASSERT_EQ(pingFrom(other), 1);
        // From here the sizes count just the reports of the two checks below.
        g_reports.clear();
        // The channel's count keeps growing over both cases, so the difference is compared and not
        // the total.
        const uint64_t droppedBefore = PRESLocatorPingChannel_getDroppedReportCount(channel_);
        *c.counter = 1;
        EXPECT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), c.checkResult) << c.what;
        EXPECT_EQ(PRESLocatorPingChannel_getDroppedReportCount(channel_) - droppedBefore, c.dropped) << c.what;
        /* The first participant's outcome did not hold back the second. */
        ASSERT_EQ(g_reports.size(), 1u) << c.what;
        // The single bad outcome went to peer_, whose report lpcWrite removed. The test thus
        // relies on the check visiting peer_ before other.
        EXPECT_EQ(g_reports[0].prefix.hostId, other.hostId) << c.what;
        ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1) << c.what;
        // One more report, not two: other already has its current list, so the repeat goes to
        // peer_ alone.
        ASSERT_EQ(g_reports.size(), 2u) << c.what;
        EXPECT_EQ(g_reports[1].prefix.hostId, peer_.hostId) << c.what;
        EXPECT_EQ(g_reports[1].ports, (std::vector<uint32_t>{7411})) << c.what;
    }
}

TEST_F(LocatorPingChannelTest, PingsStampOnlyTheirSendersRecordsOfLocalLocators)
{
    const ORXNetioLocator peerLocator = udp(2, 7410);
    const PRESLocatorPingRemoteInfo info = remote(&peerLocator, 1, hour_);
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &peer_, &info, nullptr, worker_), 1);
    // This ping, two checks and the ageing between them give the starting point: one full report,
    // one empty report, and both records expired. Any stamp made by mistake afterwards would show
    // up as a third report.
    ASSERT_EQ(pingFrom(peer_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    ageRecords(peer_, 7200);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    ASSERT_EQ(g_reports.size(), 2u);

    // Every case below comes from this writer; what varies is the participant named in the payload
    // and the locator.
    const MIGRtpsGuid writer = {peer_.hostId, peer_.appId, peer_.instanceId, PRES_LOCATOR_PING_WRITER_OID};
    const MIGRtpsGuid sender = {peer_.hostId, peer_.appId, peer_.instanceId, 0x1C1u};
    const MIGRtpsGuid impostor = {0x0A000009u, 1u, 1u, 0x1C1u};
    ORXNetioLocator noLocator{};
    noLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    // Same port as our default locator but another address, so a match on the port alone would
    // wrongly accept it.
    const ORXNetioLocator notOurs = udp(9, 7411);
    const ORXNetioLocator ours = udp(1, 7411);
    struct Case {
        const char *what;
        const MIGRtpsGuid *named;
        const ORXNetioLocator *locator;
    };
    const Case ignoredCases[] = {{"own ping", &channel_->participantGuid, &ours},
                                 {"payload names another participant", &impostor, &ours},
                                 {"no locator", &sender, &noLocator},
                                 {"not a local locator", &sender, &notOurs}};
    for (const Case &c : ignoredCases) {
        // Starts at the opposite of the expected value, so the 1 checked below must have been
        // written by the call. The accepted ping further down starts at 1 for the same reason.
        int32_t ignored = 0;
        EXPECT_EQ(PRESLocatorPingChannel_onPing(channel_, &ignored, &writer, c.named, c.locator, worker_), 0) << c.what;
        EXPECT_EQ(ignored, 1) << c.what;
    }
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    EXPECT_EQ(g_reports.size(), 2u) << "an ignored ping changed a record";

    /* The sender's ping to one of our locators brings that record back. */
    int32_t ignored = 1;
    ASSERT_EQ(PRESLocatorPingChannel_onPing(channel_, &ignored, &writer, &sender, &ours, worker_), 1);
    EXPECT_EQ(ignored, 0);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    ASSERT_EQ(g_reports.size(), 3u);
    // 7410 is missing because a ping renews the record of the locator it arrived at, not all
    // records of its sender.
    EXPECT_EQ(g_reports[2].ports, (std::vector<uint32_t>{7411}));

    /* A removed participant (through the discovery hook, with the lists
     * its record held) loses its destinations and records; its pings
     * then change nothing. */
    PRESLocatorQosPolicy lists{};
    // Passed twice below, once for each unicast list, since the assertion took two references.
    // Giving it once would leave a count of 1 and the destination in place.
    lists.count = 1;
    lists.locators[0] = peerLocator;
    ASSERT_NE(destination(peerLocator), nullptr);
    ASSERT_EQ(
        PRESLocatorPingChannel_removeRemoteParticipantHook(channel_, &peer_, nullptr, &lists, nullptr, &lists, worker_),
        1);
    EXPECT_EQ(destination(peerLocator), nullptr);
    ASSERT_EQ(PRESLocatorPingChannel_onPing(channel_, &ignored, &writer, &sender, &ours, worker_), 1);
    // With the records gone, the ping above had nothing to stamp, so the check finds nobody to
    // report to.
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    EXPECT_EQ(g_reports.size(), 3u);
}

TEST_F(LocatorPingChannelTest, AnInfiniteLeaseNeverRunsOut)
{
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    const ORXNetioLocator peerLocator = udp(2, 7410);
    const PRESLocatorPingRemoteInfo info = remote(&peerLocator, 1, infinite);
    ASSERT_EQ(PRESLocatorPingChannel_assertRemoteParticipant(channel_, &peer_, &info, nullptr, worker_), 1);
    ASSERT_EQ(pingFrom(peer_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    // More than eleven days back. With a one-hour lease this would produce a second, empty report.
    ageRecords(peer_, 1000000);
    ASSERT_EQ(PRESLocatorPingChannel_checkLocalLocators(channel_, worker_), 1);
    EXPECT_EQ(g_reports.size(), 1u);
}

/* The check every 2 s, the ping pass every 1 s, both from now = 5 s: while
 * the channel has destinations (a remote participant's locators) they
 * re-arm until shutdown; without any they lapse, and the update event of
 * the next destination posts them again, once. */
TEST_F(LocatorPingChannelTest, ThePeriodicEventsRearmWhileThereAreDestinations)
{
    channel_->enabled = 1; /* what enable leaves, without a service request writer */
    struct Case {
        PRESLocatorPingEventListener *listener;
        int64_t next;
        // A reference into the channel, so each test of it reads the current state and not the
        // value at the time the table was built.
        const int32_t &lapsed;
    };
    // From now = 5, the check is due at 5 + 2 = 7 and the ping at 5 + 1 = 6.
    const Case cases[] = {{&channel_->checkListener, 7, channel_->checkLapsed},
                          {&channel_->pingListener, 6, channel_->pingLapsed}};
    ORXEventCookie cookie{};
    // The periodic events carry the channel's epoch in their cookie. It is copied once, before the
    // shutdown, so the same cookie is current at first and outdated at the end.
    memcpy(cookie.u.bytes, &channel_->epoch, sizeof(channel_->epoch));
    // Calls the listener as an event thread would. A result of 1 asks to be fired again at the
    // time stored in next; 0 ends the event.
    auto fire = [&](const Case &c, ORXNtpTime *next) {
        ORXNtpTime s{}, now{5, 0};
        return c.listener->listener.onEvent(&c.listener->listener, next, &s, &now, &now, &now, &cookie, worker_);
    };
    for (const Case &c : cases) {
        ORXNtpTime next{};
        EXPECT_EQ(fire(c, &next), 0) << "an event without destinations went on";
        EXPECT_EQ(c.lapsed, 1);
    }

    const ORXNetioLocator peer = udp(5, 1), other = udp(5, 2);
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &peer, 1, worker_), 1);
    ASSERT_EQ(PRESLocatorPingChannel_addDestinations(channel_, &other, 1, worker_), 1);
    EXPECT_EQ(fireUpdate(0), 0) << "a stale update acted";
    // The outdated update must not restart the lapsed events, or the latest one would post them a
    // second time.
    EXPECT_EQ(g_held.checks + g_held.pings, 0);
    EXPECT_EQ(fireUpdate(1), 0);
    EXPECT_EQ(g_held.checks, 1);
    EXPECT_EQ(g_held.pings, 1);
    // peer remains a destination, so the events keep going; this change posts an update that finds
    // neither event lapsed.
    ASSERT_EQ(PRESLocatorPingChannel_removeDestinations(channel_, &other, 1, worker_), 1);
    EXPECT_EQ(fireUpdate(2), 0);
    EXPECT_EQ(g_held.checks + g_held.pings, 2) << "posted again while not lapsed";
    for (const Case &c : cases) {
        EXPECT_EQ(c.lapsed, 0);
        ORXNtpTime next{};
        EXPECT_EQ(fire(c, &next), 1);
        EXPECT_EQ(next.sec, c.next);
    }

    channel_->forwarder = nullptr;
    ASSERT_EQ(PRESLocatorPingChannel_shutdown(channel_, worker_), 1);
    for (const Case &c : cases) {
        ORXNtpTime next{};
        // peer is still a destination at this point, so the 0 comes from the shutdown and not from
        // an empty list as at the start.
        EXPECT_EQ(fire(c, &next), 0) << "a stale event acted";
    }
}

TEST_F(LocatorPingChannelTest, EnableWithoutAForwarderFailsAndAnnouncesNothing)
{
    /* The fixture's service has no builtin channel forwarder. */
    channel_->forwarder = nullptr;
    // Enabling has to fail before it changes anything others can see. The mask, the participant's
    // reference, the enabled flag and the posted checks are each compared, so a half-finished
    // enable is noticed.
    const uint32_t maskBefore = participant_->property.vendorBuiltinEndpointMask;
    EXPECT_EQ(PRESLocatorPingChannel_enable(channel_, worker_), 0);
    EXPECT_NE(logtest::allLogged().find("builtin channel forwarder"), std::string::npos) << logtest::allLogged();
    EXPECT_EQ(participant_->property.vendorBuiltinEndpointMask, maskBefore);
    EXPECT_EQ(participant_->participantChannels[1], nullptr);
    EXPECT_EQ(channel_->enabled, 0);
    EXPECT_EQ(g_held.checks, 0);
}

} // namespace
