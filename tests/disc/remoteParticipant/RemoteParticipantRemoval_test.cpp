/* Removal, unregistration, search by locator and ignoring of remote
 * participants on a real participant and service: what a removal leaves
 * behind (nothing), what discovery is told, the ignored-locator and
 * ignored-entity tables, eviction order, and the WAN address comparison
 * through a real UDPv4 WAN transport. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <vector>

#include "RemoteParticipantFixture.h"
#include "support/Poll.h"
#include "disc/remoteParticipant/BootstrappedRemoteParticipant.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/IgnoredRemoteParticipants.h"
#include "disc/remoteParticipant/RemoteParticipantOperations.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "disc/remoteParticipant/SecureVolatileReaderInactivation.h"
#include "disc/remoteParticipant/RemoteParticipantsByLocator.h"
#include "netio/configurator/Configurator.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/inlineList/InlineList.h"

namespace {

/* Discovery's listener as the tests see it: every removed and ignored
 * participant, in call order. */
struct RecordingListener {
    // This has to stay the first member. The participant is given a pointer to head alone, and the
    // callbacks cast that pointer back to the whole struct, which works only while both start at
    // the same address.
    PRESLocalParticipantConfigListener head;
    std::vector<uint32_t> removed; /* instance ids */
    std::vector<uint32_t> ignored;
    // Both values start at -1, which no expected value equals, so a test can tell a callback that
    // did not run from one that reported 0. lastUnicastCount also goes back to -1 when the
    // callback gets no unicast policy.
    int32_t lastConfigReceived = -1;
    int32_t lastUnicastCount = -1;
};

// Runs in place of discovery's handler when a participant is about to be removed. It keeps the
// instance id for order and number of calls, and the last configuration flag and unicast count, so
// a test can see that the record's contents were still readable at that moment. Returning 1
// reports success.
int32_t recordRemoved(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid,
                      const PRESLocatorQosPolicy *, const PRESLocatorQosPolicy *unicast, int32_t configReceived,
                      VRAKWorker *)
{
    // The interface hands the listener over as const, while recording has to change it. Dropping
    // the const is sound because the object behind it is the fixture's own non-const listener_.
    auto *r = reinterpret_cast<RecordingListener *>(const_cast<PRESLocalParticipantConfigListener *>(listener));
    EXPECT_EQ(guid->objectId, 0x000001C1u);
    r->removed.push_back(guid->instanceId);
    r->lastConfigReceived = configReceived;
    r->lastUnicastCount = unicast != nullptr ? unicast->count : -1;
    return 1;
}

// Kept apart from recordRemoved because ignoring a known participant makes both calls. With two
// lists, a test can check that each came once for each participant.
int32_t recordIgnored(const PRESLocalParticipantConfigListener *listener, const MIGRtpsGuid *guid, VRAKWorker *)
{
    auto *r = reinterpret_cast<RecordingListener *>(const_cast<PRESLocalParticipantConfigListener *>(listener));
    EXPECT_EQ(guid->objectId, 0x000001C1u);
    r->ignored.push_back(guid->instanceId);
    return 1;
}

// All prefixes share one host id; the application number groups the participants of a test and the
// instance number tells them apart. The recording listener stores only the instance id, so two
// participants whose callbacks are compared within a test need different instance numbers.
MIGRtpsGuidPrefix prefixOf(uint32_t app, uint32_t instance) { return {0x0C0D0E0Fu, app, instance}; }

void crpToPolicyForTest(PRESLocatorQosPolicy *out, uint32_t count, const ORXNetioLocator *locators)
{
    // The caller must keep count within the policy's fixed array, as nothing here checks it.
    // Entries beyond count keep their old contents, so readers must go by count: after a copy of
    // one locator, locators[1] still holds whatever was there.
    out->count = (int32_t)count;
    for (uint32_t i = 0; i < count; ++i) out->locators[i] = locators[i];
}

class RemoteParticipantRemovalTest : public RemoteBuiltinEndpointsTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below write through participant_
        // and into data_.
        RemoteBuiltinEndpointsTest::SetUp();
        data_.vendorBuiltinEndpointMask = 0x1u | 0x2u;
        // Only the callback table is zeroed, which leaves every callback not set below null.
        // Clearing the whole listener_ this way would overwrite the vectors' internals.
        memset(&listener_.head, 0, sizeof(listener_.head));
        listener_.head.onBeforeRemoteParticipantRemoved = recordRemoved;
        listener_.head.onBeforeRemoteParticipantIgnored = recordIgnored;
        // The participant now points into the fixture object, so TearDown has to clear the pointer
        // before the fixture goes away.
        participant_->localParticipantConfigListener = &listener_.head;
    }

    void TearDown() override
    {
        // The listener is detached before the base class tears the participant down, so removals
        // made during that work no longer reach the recorder.
        participant_->localParticipantConfigListener = nullptr;
        participant_->state = savedState_;
        // Only the WAN test sets wan_. The plugin is uninstalled before it is deleted, since the
        // configurator refers to it until then, and both happen before the base teardown because
        // they still need configurator_ and worker_.
        if (wan_ != nullptr) {
            ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &wanWR_, worker_);
            ZEPH_Transport_Plugin_delete(wan_, nullptr);
        }
        RemoteBuiltinEndpointsTest::TearDown();
    }

    /* A remote participant as discovery leaves it: bootstrap record, and
     * with config its configuration (builtin endpoints asserted). */
    void discover(const MIGRtpsGuidPrefix &prefix, bool config = true)
    {
        // The record is built from data_ as it stands now, so tests edit data_ between calls to
        // get participants with different locators or partitions. A failing ASSERT in this helper
        // leaves only the helper: the failure is recorded, but the calling test carries on.
        ASSERT_TRUE(rbeBootstrapRecord(participant_, prefix, data_, worker_)) << logtest::allLogged();
        if (!config) {
            /* The locators a bootstrap announcement leaves in the record. */
            ASSERT_TRUE(withRecord(prefix, [&](PRESRemoteParticipantRW &rw) {
                // The configuration assertion further down is skipped for such a participant, so
                // its locators are written into the record by hand. The reference count and the
                // removal by locator look for bootstrap-only participants through these lists.
                crpToPolicyForTest(&rw.metatrafficUnicastLocators, data_.metatrafficUnicastLocators.count,
                                   data_.metatrafficUnicastLocators.locators);
                crpToPolicyForTest(&rw.metatrafficMulticastLocators, data_.metatrafficMulticastLocators.count,
                                   data_.metatrafficMulticastLocators.locators);
            }));
            return;
        }
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // The configuration is asserted on top of the bootstrap record just made, in the order
        // discovery uses. A result of 1 means accepted; reason would carry the cause of a refusal.
        ASSERT_EQ(PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, nullptr, &data_,
                                                                    nullptr, nullptr, &prefix, 0, worker_),
                  1)
            << logtest::allLogged();
    }

    PRESReturnCode_t configure(const MIGRtpsGuidPrefix &prefix)
    {
        // The reason is handed back in place of the 0 or 1 result, because callers need to tell a
        // removed locator from an ignored participant. It starts as OK, so a refusal shows only if
        // the call writes a reason. The callers make the bootstrap record first.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, nullptr, &data_,
                                                                nullptr, nullptr, &prefix, 0, worker_);
        return reason;
    }

    /* Applies edit to the record's read-write area; false without one. */
    template <typename Edit>
    bool withRecord(const MIGRtpsGuidPrefix &prefix, Edit edit, bool pending = false)
    {
        VRAKCursor *cursor = nullptr;
        VRAKCursorPerWorker *perWorker = pending ? participant_->remoteParticipantPendingAuthenticationCursor
                                                 : participant_->remoteParticipantCursor;
        // No cursor was started on this path, so there is nothing to finish before returning.
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_)) return false;
        bool ok = false;
        // The cursor must stand on the record before its read-write area can be opened. An unknown
        // prefix skips the edit and leaves ok false, yet still reaches the finish call below.
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix)) {
            auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                edit(*rw);
                // The area is closed after the edit and before the cursor is finished. The pointer
                // given to edit is good only up to this call, so an edit must copy out what it
                // wants to keep, as the unregistered check does.
                VRAKCursor_finishReadWriteArea(cursor);
                ok = true;
            }
        }
        VRAKCursor_finish(cursor);
        return ok;
    }

    bool exists(const MIGRtpsGuidPrefix &prefix, bool pending = false)
    {
        // An empty edit turns withRecord into a presence check. False normally means that the
        // record is absent, but a cursor that could not be started or an area that could not be
        // opened gives false too.
        return withRecord(
            prefix, [](PRESRemoteParticipantRW &) {}, pending);
    }

    bool ignoredEntity(uint32_t kind, const MIGRtpsGuidPrefix &prefix)
    {
        // Looks straight into the table, so unlike refused it leaves the eviction order alone.
        // That lets the eviction test check who is present between two steps without changing who
        // goes next.
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->ignoredEntityCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        // The kind is part of the key, so one prefix can have two records: kind 0 from ignoring
        // the participant itself and kind 1 from ignoring it by subject name. A lookup of one does
        // not find the other.
        const PRESIgnoredEntityKey key = {kind, {prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u}};
        const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
        VRAKCursor_finish(cursor);
        return found;
    }

    /* Whether the ignore check refuses prefix (moving it to the back of
     * the list under policy 1, as discovery's assertion does). */
    bool refused(const MIGRtpsGuidPrefix &prefix)
    {
        // The check succeeds with 1 whether or not the participant is ignored; the answer comes
        // back through this variable. Testing the return value for the answer would make every
        // participant look refused.
        int32_t ignored = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESParticipant_isRemoteParticipantIgnored(participant_, &ignored, &reason, &prefix, &data_, worker_),
                  1);
        return ignored != 0;
    }

    void enableParticipantState()
    {
        // The old state is saved for TearDown to put back. Call this at most once in a test: a
        // second call would save the enabled state over the original one.
        savedState_ = participant_->state;
        participant_->state = PRES_PARTICIPANT_STATE_ENABLED;
    }

    RecordingListener listener_;
    int32_t savedState_ = 0;
    // A non-null pointer is TearDown's signal that a plugin has to be uninstalled and deleted.
    // wanWR_ is filled by the installation and is needed again to uninstall.
    ZEPH_Transport_Plugin *wan_ = nullptr;
    VRAKWeakReference wanWR_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};


/* ---- removal ---- */

TEST_F(RemoteParticipantRemovalTest, RemovalTakesEverythingOutAndTellsDiscoveryOnce)
{
    // The channel has to be on before the participant is discovered, because its endpoints are
    // registered while the remote participant is being asserted. The removal then has two sets of
    // endpoints to take out.
    ASSERT_NE(enableLivelinessChannel(), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix prefix = prefixOf(1, 1);
    discover(prefix);
    ASSERT_FALSE(known(prefix).empty());
    ASSERT_TRUE(known(prefix).count(0x000200C2u)) << "the liveliness channel registered its endpoints";

    // Starting from an error value proves that the removal itself writes OK on success; a reason
    // left untouched would fail the check below.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESParticipant_removeRemoteParticipant(participant_, &reason, &prefix, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_FALSE(exists(prefix));
    EXPECT_TRUE(known(prefix).empty()) << "service endpoints and liveliness channel endpoints gone";
    // Comparing with a one-element vector checks the number of calls and the participant together:
    // a second call or another instance id would fail.
    EXPECT_EQ(listener_.removed, std::vector<uint32_t>{1u});
    EXPECT_EQ(listener_.lastConfigReceived, 1);
    EXPECT_EQ(listener_.lastUnicastCount, 1) << "the locators as the record held them";
    EXPECT_TRUE(listener_.ignored.empty());

    /* Twice: not found, with the warning; discovery is not told again. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_removeRemoteParticipant(participant_, &reason, &prefix, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_TRUE(logtest::logged("has been removed")) << logtest::allLogged();
    EXPECT_EQ(listener_.removed.size(), 1u);
    // This variant returns the reason code itself, where the function above returns 0 or 1 and
    // gives the reason through a pointer.
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantOperation(participant_, &prefix, worker_),
              (int32_t)PRES_RETURN_NOT_FOUND);

    /* The local participant's own prefix: not found, silently. */
    logtest::clearCaptured();
    // A participant has no remote record for itself, so its own prefix gives the same result as an
    // unknown one. The difference lies in the log, where the warning expected above must be
    // absent.
    const MIGRtpsGuidPrefix own = {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    EXPECT_EQ(PRESParticipant_removeRemoteParticipant(participant_, &reason, &own, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_FALSE(logtest::logged("has been removed")) << logtest::allLogged();
}

TEST_F(RemoteParticipantRemovalTest, UnregistrationMarksAndRemovesOnlyAnExpiredLeaseWhenPurging)
{
    /* held: the stamp is infinite, as the assertion leaves it while the
     * participant is being authenticated. */
    enum Lease { RUNNING, RUN_OUT, HELD, HELD_INFINITE };
    // Each case sets the purge property and the form of the lease, and says whether the record
    // should be gone afterwards. The call returns 1 with reason OK in all six cases, so the effect
    // shows only in the record and its endpoints.
    struct Case {
        const char *name;
        int32_t purge;
        Lease lease;
        bool removed;
    };
    const Case cases[] = {
        {"lease running", 1, RUNNING, false},
        {"lease run out, purge on", 1, RUN_OUT, true},
        {"lease run out, purge off", 0, RUN_OUT, false},
        {"lease held for authentication, purge on", 1, HELD, true},
        {"lease held for authentication, purge off", 0, HELD, false},
        {"infinite lease, infinite stamp", 1, HELD_INFINITE, false},
    };
    uint32_t instance = 1;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a participant of its own, since the one before it was either removed or
        // left behind marked as unregistered.
        const MIGRtpsGuidPrefix prefix = prefixOf(2, instance++);
        discover(prefix);
        ASSERT_TRUE(withRecord(prefix, [&](PRESRemoteParticipantRW &rw) {
            // A lease counts from autoLivelinessTs. With a duration of 1 and a stamp of 1 it ran
            // out at 2, so RUN_OUT has expired, while 100000 from the stamp left by the assertion
            // is still running. HELD combines the finite 100000 with an infinite stamp and counts
            // as removable, but once the duration is infinite as well the record is kept.
            rw.announced.leaseDuration = {k.lease == RUN_OUT ? 1 : 100000, 0};
            if (k.lease == RUN_OUT) rw.autoLivelinessTs = {1, 0};
            if (k.lease == HELD || k.lease == HELD_INFINITE) ORXNtpTime_setInfinite(&rw.autoLivelinessTs);
            if (k.lease == HELD_INFINITE) ORXNtpTime_setInfinite(&rw.announced.leaseDuration);
        }));
        participant_->property.remoteParticipantLivelinessCheck = k.purge;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        EXPECT_EQ(PRESParticipant_unregisterRemoteParticipant(participant_, &reason, &prefix, worker_), 1)
            << logtest::allLogged();
        EXPECT_EQ(reason, PRES_RETURN_OK);
        // The record and its service endpoints must agree: both gone or both still there. Checking
        // only the record would miss endpoints left registered for a removed participant.
        EXPECT_EQ(!exists(prefix), k.removed);
        EXPECT_EQ(known(prefix).empty(), k.removed);
        int32_t unregistered = -1;
        if (!k.removed) {
            // A participant that stays must carry the mark. The initial -1 shows that the value
            // was really read from the record, and the ASSERT fails if the record cannot be
            // opened.
            ASSERT_TRUE(withRecord(prefix, [&](PRESRemoteParticipantRW &rw) { unregistered = rw.unregistered; }));
            EXPECT_EQ(unregistered, 1);
        }
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuidPrefix unknown = prefixOf(2, 99);
    EXPECT_EQ(PRESParticipant_unregisterRemoteParticipant(participant_, &reason, &unknown, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
}

TEST_F(RemoteParticipantRemovalTest, PendingAuthenticationRemovalWithoutAuthenticationHasNothingToDo)
{
    ASSERT_EQ(participant_->remoteParticipantPendingAuthenticationCursor, nullptr) << "no authentication, no table";
    const MIGRtpsGuidPrefix prefix = prefixOf(3, 1);
    // A missing table counts as nothing to remove, so the caller gets success and needs no check
    // of its own for whether authentication is on.
    EXPECT_EQ(PRESParticipant_removePendingAuthenticationRemoteParticipant(participant_, &prefix, worker_), 1)
        << logtest::allLogged();
}

TEST_F(RemoteParticipantRemovalTest, AfterAPartitionChangeOnlyTheUnmatchedParticipantsGo)
{
    participant_->property.maxPartitionCumulativeCharacters = 256;
    // The base fixture's participant gets its partition table here, before any remote participant
    // is discovered, so that the removal below has partitions to compare.
    ASSERT_EQ(PRESQosTable_createPartitionTableAndCursors(participant_, database_, participantEa_, worker_), 1)
        << logtest::allLogged();
    const MIGRtpsGuidPrefix matching = prefixOf(4, 1);
    const MIGRtpsGuidPrefix other = prefixOf(4, 2);
    discover(matching);
    char partition[] = "elsewhere";
    // Both lengths count the terminating null: nine letters give sizeof 10. The policy points at
    // the local array, so the array must stay alive while data_ is used for the discoveries that
    // follow.
    data_.partition = {(uint32_t)sizeof(partition), (uint32_t)sizeof(partition), partition};
    discover(other);
    /* Configuration channel endpoints announced, but the service holds no
     * match with them: nothing waits, the removal completes. */
    const MIGRtpsGuidPrefix graceful = prefixOf(4, 3);
    // data_ still carries the partition "elsewhere", so this participant does not match either. It
    // differs from the previous one only in the endpoints that the next line announces.
    discover(graceful);
    ASSERT_TRUE(withRecord(graceful, [](PRESRemoteParticipantRW &rw) { rw.vendorBuiltinEndpoints |= 0x180u; }));
    const VRAKSequenceNumber sn = {0, 7};
    // The number passed is the configuration that the remote readers would have to receive before
    // their endpoints may go. Since no endpoint here is matched, both removals finish within this
    // call and can be checked without polling.
    EXPECT_EQ(PRESParticipant_removeUnmatchedRemoteParticipants(participant_, &sn, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(exists(matching));
    EXPECT_FALSE(known(matching).empty());
    EXPECT_FALSE(exists(other));
    EXPECT_TRUE(known(other).empty()) << "no configuration channel endpoints: removed at once";
    EXPECT_FALSE(exists(graceful));
    EXPECT_TRUE(known(graceful).empty());
    // The two are the unmatched participants; a third entry would mean that the matching one had
    // been reported as well.
    EXPECT_EQ(listener_.removed.size(), 2u);
}

/* ---- by locator ---- */

TEST_F(RemoteParticipantRemovalTest, MulticastClassification)
{
    struct Case {
        uint8_t bytes[16];
        int32_t multicast;
    };
    // An IPv4 address sits in the last four bytes behind twelve zeros, and is multicast when its
    // first byte lies in 224 to 239. In the fourth case byte 11 is 1, so the prefix is not all
    // zeros, the address is read as IPv6 and the 239 means nothing. An IPv6 address is multicast
    // when it starts with 0xFF, so FF02::1 is and the link-local FE80::1 is not.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 239, 255, 0, 1}, 1},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 224, 0, 0, 1}, 1},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 239, 0, 0, 1}, 0},
        {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
    };
    for (const Case &k : cases) {
        // The kind and port stay those of a UDPv4 locator in all cases, including the two written
        // as IPv6. The expected results therefore depend on the address bytes alone.
        ORXNetioLocator l = testsupport::loopbackUdpv4Locator(1, 7400);
        memcpy(l.address, k.bytes, sizeof(l.address));
        EXPECT_EQ(PRESParticipant_isMulticastLocatorAddress(&l), k.multicast)
            << (int)k.bytes[0] << "." << (int)k.bytes[12];
    }
}

TEST_F(RemoteParticipantRemovalTest, ReferenceCountSeparatesConfiguredFromBootstrapOnly)
{
    // Taken by value, because the locators in data_ are changed further down while the search must
    // keep using the original.
    const ORXNetioLocator shared = data_.metatrafficUnicastLocators.locators[0];
    // The counts start at 5 to show that the call sets them to 0 rather than leaving them
    // untouched when the participant is not enabled.
    int32_t configured = 5;
    int32_t bootstrapOnly = 5;
    EXPECT_EQ(PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount(participant_, &configured, &bootstrapOnly,
                                                                           &shared, worker_),
              1);
    EXPECT_EQ(configured, 0) << "a participant not enabled counts nothing";
    EXPECT_EQ(bootstrapOnly, 0);

    enableParticipantState();
    discover(prefixOf(5, 1));
    // Without a configuration this one must land in the second count. It uses the same locator as
    // the first, so only the missing configuration separates the two.
    discover(prefixOf(5, 2), false);
    /* One that announced the locator twice, with a multicast group too. */
    data_.metatrafficUnicastLocators.count = 2;
    data_.metatrafficUnicastLocators.locators[1] = shared;
    ORXNetioLocator group = testsupport::loopbackUdpv4Locator(1, 7400);
    const uint8_t multicast[4] = {239, 255, 0, 1};
    memcpy(&group.address[12], multicast, 4);
    data_.metatrafficMulticastLocators.count = 1;
    data_.metatrafficMulticastLocators.locators[0] = group;
    discover(prefixOf(5, 3));
    /* A different port does not count. */
    data_.metatrafficUnicastLocators.count = 1;
    // Only the port differs from the searched locator. For UDPv4 that makes it another locator, so
    // this participant adds to neither count.
    data_.metatrafficUnicastLocators.locators[0].port = shared.port + 1;
    data_.metatrafficMulticastLocators.count = 0;
    discover(prefixOf(5, 4));

    configured = 0;
    bootstrapOnly = 0;
    ASSERT_EQ(PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount(participant_, &configured, &bootstrapOnly,
                                                                           &shared, worker_),
              1);
    // References are counted, not participants: 1 from the first and 2 from the third, which lists
    // the locator twice, make 3.
    EXPECT_EQ(configured, 3) << "once for the first, twice for the third";
    EXPECT_EQ(bootstrapOnly, 1);
    configured = 0;
    bootstrapOnly = 0;
    ASSERT_EQ(PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount(participant_, &configured, &bootstrapOnly,
                                                                           &group, worker_),
              1);
    EXPECT_EQ(configured, 1) << "the multicast group of the third";
    EXPECT_EQ(bootstrapOnly, 0);
}

TEST_F(RemoteParticipantRemovalTest, WanLocatorsMatchOnTheirNormalisedAddressWhateverThePort)
{
    wan_ = ZEPH_Transport_UDPv4_WAN_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(wan_, nullptr) << logtest::allLogged();
    // Installed before any search, because the comparison of WAN addresses is made by the
    // transport, which the search reaches through the configurator.
    ASSERT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &wanWR_, wan_, "test.wan", nullptr, worker_),
              1)
        << logtest::allLogged();
    /* Public address 198.51.100.7: the searched form without the UUID,
     * the announced one with it (flags P|U), on another port. */
    ORXNetioLocator searched;
    ORXNetioLocator_initialize(&searched);
    searched.kind = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    searched.port = 7400;
    searched.address[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC;
    const uint8_t publicAddress[6] = {0x1C, 0xE8, 198, 51, 100, 7};
    memcpy(&searched.address[10], publicAddress, sizeof(publicAddress));
    ORXNetioLocator announced = searched;
    announced.port = 51000;
    announced.address[0] = ZEPH_TRANSPORT_UDP_WAN_FLAG_PUBLIC | ZEPH_TRANSPORT_UDP_WAN_FLAG_UUID;
    // Bytes 1 to 9 become 0xA1 to 0xA9, where the searched form has zeros. With the flag byte and
    // the port different too, only bytes 10 to 15 still agree, so a plain comparison of the
    // locators would not match.
    for (int i = 1; i < 10; ++i) announced.address[i] = (uint8_t)(0xA0 + i);
    data_.metatrafficUnicastLocators.locators[0] = announced;
    discover(prefixOf(6, 1), false);
    /* A UDPv4 locator with another port: no match. */
    data_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7411);
    discover(prefixOf(6, 2), false);

    // Calls the cursor search directly, because the participant is not enabled in this test and
    // the public reference count would report zero. The two counts are added up, since the
    // participants here are bootstrap-only and the test cares only about a match.
    auto count = [&](const ORXNetioLocator &l) {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                                worker_));
        int32_t configured = 0;
        int32_t bootstrapOnly = 0;
        // The search walks on from where the cursor stands, so it is put on the first record;
        // starting later could skip a match.
        EXPECT_TRUE(VRAKCursor_gotoTopFnc(cursor));
        EXPECT_EQ(PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator(cursor, &configured, &bootstrapOnly,
                                                                                nullptr, &l, 1, configurator_, worker_),
                  1);
        VRAKCursor_finish(cursor);
        return configured + bootstrapOnly;
    };
    // Exactly 1 also shows that the UDPv4 participant is not taken for a WAN one.
    EXPECT_EQ(count(searched), 1) << logtest::allLogged();
    EXPECT_EQ(count(testsupport::loopbackUdpv4Locator(1, 7410)), 0) << "UDPv4 compares ports";
    EXPECT_EQ(count(testsupport::loopbackUdpv4Locator(1, 7411)), 1);
}

TEST_F(RemoteParticipantRemovalTest, RemovalByLocatorRemovesEveryUserAndIgnoresTheLocatorUntilUnignored)
{
    // Copied before data_ is changed for the third participant, and used again later to announce
    // the same locator once more.
    const ORXNetioLocator locator = data_.metatrafficUnicastLocators.locators[0];
    discover(prefixOf(7, 1));
    // A bootstrap-only participant uses the locator too. It has to be removed and reported just
    // like the configured one, which is why two entries are expected in each list below.
    discover(prefixOf(7, 2), false);
    data_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(2, 7410);
    discover(prefixOf(7, 3));

    MIGRtpsGuid buffer = {0, 0, 0, 0};
    ASSERT_EQ(PRESParticipant_removeRemoteParticipantFromLocator(participant_, &locator, &buffer, worker_), 1)
        << logtest::allLogged();
    EXPECT_FALSE(exists(prefixOf(7, 1)));
    EXPECT_FALSE(exists(prefixOf(7, 2)));
    EXPECT_TRUE(exists(prefixOf(7, 3)));
    EXPECT_TRUE(known(prefixOf(7, 1)).empty());
    EXPECT_EQ(listener_.ignored.size(), 2u) << "once for each";
    EXPECT_EQ(listener_.removed.size(), 2u);
    // The caller's buffer ends up holding the GUID of a removed participant. Only the parts common
    // to both are checked, so the test does not depend on the order in which they were removed.
    EXPECT_EQ(buffer.objectId, 0x000001C1u);
    EXPECT_EQ(buffer.appId, 7u);

    /* The locator is refused from now on, whatever encapsulations it is
     * announced with. */
    data_.metatrafficUnicastLocators.locators[0] = locator;
    // Only the encapsulations differ from the ignored locator. The refusal below shows that they
    // take no part in the comparison, so a remote cannot get past the ignore by announcing others.
    data_.metatrafficUnicastLocators.locators[0].encapsulationCount = 1;
    data_.metatrafficUnicastLocators.locators[0].encapsulations[0] = 7;
    // The bootstrap record can still be made for an ignored locator; the refusal comes when the
    // configuration is asserted.
    ASSERT_TRUE(rbeBootstrapRecord(participant_, prefixOf(7, 4), data_, worker_));
    EXPECT_EQ(configure(prefixOf(7, 4)), PRES_RETURN_REMOVED_LOCATOR);

    EXPECT_EQ(PRESParticipant_unignoreLocator(participant_, &locator, worker_), 1);
    // The same prefix that was refused a moment ago is now accepted on its existing bootstrap
    // record, so the refusal left nothing behind that blocks a later attempt.
    EXPECT_EQ(configure(prefixOf(7, 4)), PRES_RETURN_OK) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_unignoreLocator(participant_, &locator, worker_), 1) << "never ignored now";

    /* A locator nobody uses is ignored all the same. */
    const ORXNetioLocator unused = testsupport::loopbackUdpv4Locator(3, 7777);
    // With no user to remove, the call still records the locator, and the GUID buffer may be null.
    // The participant announced next is then refused although it was unknown when the locator was
    // ignored.
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantFromLocator(participant_, &unused, nullptr, worker_), 1);
    data_.metatrafficUnicastLocators.locators[0] = unused;
    ASSERT_TRUE(rbeBootstrapRecord(participant_, prefixOf(7, 5), data_, worker_));
    EXPECT_EQ(configure(prefixOf(7, 5)), PRES_RETURN_REMOVED_LOCATOR);
}

/* ---- ignoring ---- */

TEST_F(RemoteParticipantRemovalTest, IgnoringRemovesTheParticipantOnceAndRefusesItsDiscovery)
{
    const MIGRtpsGuidPrefix known1 = prefixOf(8, 1);
    discover(known1);
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &known1, worker_), 1) << logtest::allLogged();
    EXPECT_FALSE(exists(known1));
    EXPECT_TRUE(known(known1).empty());
    // Ignoring a known participant runs both callbacks, once each: it is reported as ignored and,
    // through its removal, as removed.
    EXPECT_EQ(listener_.ignored, std::vector<uint32_t>{1u});
    EXPECT_EQ(listener_.removed, std::vector<uint32_t>{1u});
    EXPECT_TRUE(ignoredEntity(0, known1));

    /* Again: success, logged, nothing else done. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &known1, worker_), 1);
    EXPECT_TRUE(logtest::logged("Ignored remote DP")) << logtest::allLogged();
    // The list still has one entry, so the second call ended at the existing record and did not
    // tell discovery again.
    EXPECT_EQ(listener_.ignored.size(), 1u);

    /* Never seen: success, and its later discovery is refused. */
    const MIGRtpsGuidPrefix unseen = prefixOf(8, 2);
    EXPECT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &unseen, worker_), 1) << logtest::allLogged();
    // The record of an ignored participant can be bootstrapped; as with ignored locators, it is
    // the configuration that gets refused, here with its own reason.
    ASSERT_TRUE(rbeBootstrapRecord(participant_, unseen, data_, worker_));
    EXPECT_EQ(configure(unseen), PRES_RETURN_IGNORED);

    // Kinds 0 and 1 are the ones in use, for the participant itself and for its subject name, so 2
    // is the first value outside the range.
    EXPECT_EQ(PRESParticipant_ignoreRemoteParticipantWithParams(participant_, &unseen, 2, worker_), 0)
        << "an unknown kind is refused";
}

TEST_F(RemoteParticipantRemovalTest, AFullTableEvictsTheLeastRecentlyUsedUnderPolicyOneAndRefusesUnderPolicyZero)
{
    // Two places are enough to show the order: the third participant already forces an eviction.
    // Under policy 1 the list runs from least to most recently used, and the front entry is the
    // one to go.
    participant_->property.ignoredEntityTable.maximal = 2;
    participant_->property.ignoredEntityReplacementPolicy = 1;
    const MIGRtpsGuidPrefix p1 = prefixOf(9, 1);
    const MIGRtpsGuidPrefix p2 = prefixOf(9, 2);
    const MIGRtpsGuidPrefix p3 = prefixOf(9, 3);
    const MIGRtpsGuidPrefix p4 = prefixOf(9, 4);
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &p1, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &p2, worker_), 1);
    /* Re-ignoring in a full table evicts nobody. */
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &p2, worker_), 1);
    EXPECT_TRUE(ignoredEntity(0, p1));
    /* A lookup of P2 leaves P1 the oldest: P1 goes. */
    EXPECT_TRUE(refused(p2));
    // The list was P1, P2 and the lookup kept P2 at the back, so P1 is evicted and the list
    // becomes P2, P3.
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &p3, worker_), 1) << logtest::allLogged();
    EXPECT_FALSE(ignoredEntity(0, p1));
    EXPECT_TRUE(ignoredEntity(0, p2));
    EXPECT_TRUE(ignoredEntity(0, p3));
    EXPECT_FALSE(refused(p1)) << "the evicted participant is simply no longer ignored";
    /* A lookup of P2 makes P3 the oldest: P3 goes. */
    EXPECT_TRUE(refused(p2));
    // The lookup just before turned P2, P3 into P3, P2. P3 is now at the front and is evicted
    // although it was ignored later than P2, leaving P2, P4.
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &p4, worker_), 1) << logtest::allLogged();
    EXPECT_FALSE(ignoredEntity(0, p3));
    EXPECT_TRUE(ignoredEntity(0, p2));
    // The list must shrink with the table: four participants were ignored and two evicted, so an
    // entry left behind would show here as a size above 2.
    EXPECT_EQ(VRAKInlineList_getSize(&participant_->ignoredEntityList), 2);

    /* Policy 0: refused, and the participant is not removed. */
    participant_->property.ignoredEntityReplacementPolicy = 0;
    const MIGRtpsGuidPrefix p5 = prefixOf(9, 5);
    discover(p5);
    logtest::clearCaptured();
    // The table is still full with P2 and P4 and nothing may be evicted, so there is no room for
    // the record. The call has to fail before it touches the participant, or P5 would be removed
    // without being kept out afterwards.
    EXPECT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &p5, worker_), 0);
    EXPECT_TRUE(logtest::logged("\"ignoredEntity\" table.")) << logtest::allLogged();
    EXPECT_TRUE(exists(p5));
    EXPECT_FALSE(known(p5).empty());
}

TEST_F(RemoteParticipantRemovalTest, SubjectNameIgnoresAreDroppedAloneAndKeyRegenerationNeedsTheDepth)
{
    const MIGRtpsGuidPrefix prefix = prefixOf(10, 1);
    const MIGRtpsGuidPrefix other = prefixOf(10, 2);
    // The two subject-name records show that the drop below covers all of them, and the plain
    // ignore added for the first prefix shows that it goes by kind and not by prefix.
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipantBySubjectName(participant_, &prefix, worker_), 1);
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipantBySubjectName(participant_, &other, worker_), 1);
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &prefix, worker_), 1);
    EXPECT_TRUE(ignoredEntity(1, prefix));
    EXPECT_TRUE(ignoredEntity(0, prefix)) << "two records for one prefix";
    EXPECT_EQ(PRESParticipant_removeIgnoredSubjectNames(participant_, worker_), 1) << logtest::allLogged();
    EXPECT_FALSE(ignoredEntity(1, prefix));
    EXPECT_FALSE(ignoredEntity(1, other));
    EXPECT_TRUE(ignoredEntity(0, prefix));
    EXPECT_EQ(PRESParticipant_removeIgnoredSubjectNames(participant_, worker_), 1) << "none left";

    participant_->keyRevisionMaxHistoryDepth = 0;
    logtest::clearCaptured();
    // A depth of 0 keeps no earlier key revisions, so the request is refused with 0 and the log
    // names the property that has to be set.
    EXPECT_EQ(PRESParticipant_triggerKeyRegeneration(participant_, worker_), 0);
    EXPECT_TRUE(logtest::logged("key_revision_max_history_depth")) << logtest::allLogged();
}

/* With a key-revision depth the regeneration is posted to the event
 * thread, which creates and sends one key revision through the remote
 * operations once the participant is enabled with a security channel. */
TEST_F(RemoteParticipantRemovalTest, KeyRegenerationWithADepthSendsOneKeyRevision)
{
    // Static, because the operation is a plain function pointer and its lambda can capture
    // nothing. Atomic, because the event thread increments it while the test thread polls. The
    // reset below keeps a repeated run in the same process from starting at the old count.
    static std::atomic<int> revisions{0};
    revisions = 0;
    // The braces zero the table, so every operation other than the one set next is null. This is
    // enough here because the event under test needs only createAndSendKeyRevision.
    PRESParticipantRemoteOperations operations{};
    operations.createAndSendKeyRevision = [](PRESParticipant *, VRAKWorker *) -> int32_t {
        ++revisions;
        return 1;
    };
    const PRESParticipantRemoteOperations *savedOperations = participant_->remoteOperations;
    participant_->remoteOperations = &operations;
    int channel = 0;
    // Any non-null pointer serves to say that a security channel exists; the address of a local
    // variable is enough for that.
    participant_->securityChannel = &channel;
    enableParticipantState();
    participant_->keyRevisionMaxHistoryDepth = 2;
    // Returns once the event is posted, so the revision may come later on the event thread; the
    // test has to poll for it and cannot check the count at once.
    EXPECT_EQ(PRESParticipant_triggerKeyRegeneration(participant_, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([] { return revisions.load() == 1; })) << logtest::allLogged();
    /* The event does not re-arm: still one after a while. */
    EXPECT_FALSE(testsupport::pollUntil([] { return revisions.load() > 1; }, std::chrono::milliseconds(200)));
    // Both pointers lead to locals of this test, so they are put back before it ends. The polls
    // above let the event run first, because it reads them on its own thread.
    participant_->securityChannel = nullptr;
    participant_->remoteOperations = savedOperations;
}

/* ---- with authentication ---- */

/* A participant that authenticates (the security stand-in) and allows
 * unauthenticated participants: records carry security records, and the
 * pending-authentication table exists. */
class SecuredRemovalTest : public WithSecurityStandIn<RemoteParticipantRemovalTest> {
protected:
    // Set in the constructor because it belongs to the settings the participant is created with,
    // and gtest runs the constructor before SetUp.
    SecuredRemovalTest() { creationSecurity_.allowUnauthenticatedParticipants = 1; }

    /* Discovery's assertion of a participant (its security records made),
     * then of its configuration. */
    int32_t announce(const MIGRtpsGuidPrefix &prefix)
    {
        // The assertion takes its parameters through a non-const pointer, so it gets a copy and
        // data_ stays as the test prepared it for the next announcement.
        PRESParticipantParameter data = data_;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESParticipant_assertRemoteParticipant(participant_, &reason, &prefix, &data, worker_);
    }

    int32_t securityState(const MIGRtpsGuidPrefix &prefix, uint32_t kind)
    {
        // Gives -1 when the prefix has no record of that kind. The tests use this both to see that
        // nothing was parked and to wait until a record is gone.
        return rbeSecurityState(participant_, prefix, kind, worker_);
    }

    /* Puts the state of prefix's main security record to state. */
    bool setMainSecurityState(const MIGRtpsGuidPrefix &prefix, int32_t state)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor, &cursor,
                                                         nullptr, worker_)) {
            return false;
        }
        // A prefix can have several security records, one for each kind, so the key names the main
        // one. Parked and reauthentication records are left alone.
        const PRESRemoteParticipantSecurityKey key = {prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
        auto *rw = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)
                       ? static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))
                       : nullptr;
        if (rw != nullptr) rw->state = state;
        VRAKCursor_finish(cursor);
        return rw != nullptr;
    }

    /* A graceful removal: the endpoints stay pending for removal behind
     * the configuration readers' sent number sn. */
    int32_t removeGracefully(const MIGRtpsGuidPrefix &prefix, uint32_t sn)
    {
        const VRAKSequenceNumber sent = {0, sn};
        // The removal with a cursor expects its caller to hold the participant's exclusive area
        // and the table lock. They are taken in this order here: area, cursor, lock, and only then
        // the move to the record.
        if (!VRAKWorker_enterExclusiveArea(worker_, nullptr, participant_->exclusiveArea)) return -1;
        VRAKCursor *cursor = nullptr;
        // Stays -1 if the area, the cursor, the lock or the record could not be had. A test can
        // thus tell a failed preparation from a removal that ran and returned 0.
        int32_t result = -1;
        if (VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                        worker_)) {
            if (VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix)) {
                result =
                    PRESParticipant_removeRemoteParticipantWithCursor(participant_, cursor, &prefix, 1, &sent, worker_);
            }
            // The cursor is finished inside the exclusive area, in the reverse order of the
            // set-up, and on every path on which it was started.
            VRAKCursor_finish(cursor);
        }
        VRAKWorker_leaveExclusiveArea(worker_, nullptr, participant_->exclusiveArea);
        return result;
    }
};

TEST_F(SecuredRemovalTest, GracefulRemovalParksTheSecurityStateUntilTheEndpointsGo)
{
    const PRESParticipantRemoteOperations *saved = participant_->remoteOperations;
    // The real operations table is needed because the event that later removes the queued security
    // records works through it. It is put back only after that event has been seen to finish.
    participant_->remoteOperations = PRESParticipant_getRemoteParticipantOperations();
    const MIGRtpsGuidPrefix prefix = prefixOf(20, 1);
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    // Remembered so that the parked record can be compared with the state the remote really had,
    // not just checked for presence.
    const int32_t admitted = securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN);
    ASSERT_EQ(admitted, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED) << "no identity, allowed";
    ASSERT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL), -1);

    ASSERT_EQ(removeGracefully(prefix, 5), 1) << logtest::allLogged();
    EXPECT_FALSE(exists(prefix));
    EXPECT_EQ(listener_.removed, std::vector<uint32_t>{1u}) << "discovery told once";
    EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL), admitted)
        << "the state the remote was in lives on while its endpoints are pending for removal";
    // The participant record is gone when the call returns, but the main security record is only
    // queued and goes on the event thread, so its absence has to be polled for.
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN) == -1;
    })) << "the main record, queued for removal, goes with the participant's event";
    EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL), admitted);

    /* Without a configuration number the removal is immediate: no record
     * is parked. */
    const MIGRtpsGuidPrefix other = prefixOf(20, 2);
    ASSERT_EQ(announce(other), 1) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // This path passes no sent number, so no endpoint has to wait for an acknowledgement and the
    // security state has no reason to outlive the record.
    ASSERT_EQ(PRESParticipant_removeRemoteParticipant(participant_, &reason, &other, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(securityState(other, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL), -1);
    /* The event thread reads the operations while it removes the records:
     * they are put back once it is done. */
    EXPECT_TRUE(
        testsupport::pollUntil([&] { return securityState(other, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN) == -1; }));
    participant_->remoteOperations = saved;
}

/* The secure configuration match refusing the sent number fails a graceful
 * removal before anything is parked: the record, its main security state
 * and discovery's view stay as they were, and a later removal goes
 * through. */
TEST_F(SecuredRemovalTest, AGracefulRemovalThatCannotSetTheSecureMatchNumberLeavesTheSecurityStateAlone)
{
    const PRESParticipantRemoteOperations *savedRemote = participant_->remoteOperations;
    participant_->remoteOperations = PRESParticipant_getRemoteParticipantOperations();
    const MIGRtpsGuidPrefix prefix = prefixOf(22, 1);
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    const int32_t admitted = securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN);
    ASSERT_NE(admitted, -1);

    static int32_t secureRefusals = 0;
    secureRefusals = 0;
    const PRESParticipantServiceOperations *savedService = participant_->serviceOperations;
    ASSERT_NE(savedService, nullptr);
    // Works on a local copy, so only one entry changes and the table shared by the service stays
    // intact. All other calls still reach the real operations.
    PRESParticipantServiceOperations refusing = *savedService;
    // Refuses at the first request. As the secure match is asked first, a count of exactly 1 shows
    // that the removal stopped there and did not go on to a second match.
    refusing.forwards.setRemoteReaderSentSn = [](void *, PRESReturnCode_t *reason, VRAKWeakReference *, uint32_t,
                                                 const MIGRtpsGuid *remote, const VRAKSequenceNumber *,
                                                 VRAKWorker *) -> int32_t {
        EXPECT_EQ(remote->objectId, 0xFF010187u) << "the secure match is asked first";
        ++secureRefusals;
        *reason = PRES_RETURN_ERROR;
        return 0;
    };
    participant_->serviceOperations = &refusing;
    // The expected value is 0 and not -1: the cursor and the lock were obtained, and it was the
    // removal itself that failed. The real table is put back right after, since the substitute is
    // a local.
    EXPECT_EQ(removeGracefully(prefix, 5), 0);
    participant_->serviceOperations = savedService;
    EXPECT_EQ(secureRefusals, 1);
    EXPECT_TRUE(exists(prefix));
    EXPECT_TRUE(listener_.removed.empty()) << "discovery is not told";
    EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN), admitted)
        << "the main record keeps its state";
    EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL), -1)
        << "nothing was parked";

    // The same prefix and number are used again with the real service, which shows that the failed
    // attempt left the record usable and did not mark it as already being removed.
    ASSERT_EQ(removeGracefully(prefix, 5), 1) << logtest::allLogged();
    EXPECT_FALSE(exists(prefix));
    EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL), admitted);
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN) == -1; }));
    participant_->remoteOperations = savedRemote;
}

/* A remote secure volatile reader gone inactive, with unauthenticated
 * participants allowed: the service (through its table) finds no secure
 * match that completed a key exchange, so the participant stays,
 * unauthenticated, and discovery is told. Not allowed: it is removed. */
TEST_F(SecuredRemovalTest, AnInactiveSecureVolatileReaderDowngradesOrRemovesTheParticipant)
{
    static int32_t authenticatedCalls = 0;
    authenticatedCalls = 0;
    listener_.head.onAfterRemoteParticipantAuthenticated = [](const PRESLocalParticipantConfigListener *,
                                                              const MIGRtpsGuid *guid, const PRESParticipantParameter *,
                                                              VRAKWorker *) noexcept -> int32_t {
        // Only calls that carry a participant GUID are counted, so the count stands for
        // participants reported as authenticated to discovery.
        if (guid->objectId == 0x000001C1u) ++authenticatedCalls;
        return 1;
    };
    const PRESParticipantRemoteOperations *saved = participant_->remoteOperations;
    participant_->remoteOperations = PRESParticipant_getRemoteParticipantOperations();
    const MIGRtpsGuidPrefix prefix = prefixOf(21, 1);
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    ASSERT_EQ(participant_->security.allowUnauthenticatedParticipants, 1);
    /* As if its authentication had run: the inactivation takes it back. */
    ASSERT_TRUE(setMainSecurityState(prefix, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED));
    ASSERT_EQ(PRESParticipant_onAfterRemoteParticipantSecureVolatileReaderInactivated(participant_, &prefix, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(authenticatedCalls, 1);
    EXPECT_TRUE(exists(prefix)) << "kept, unauthenticated";
    EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN),
              PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);

    /* A prefix without record: nothing to downgrade, nobody told. */
    const MIGRtpsGuidPrefix unknown = prefixOf(21, 9);
    EXPECT_EQ(PRESParticipant_onAfterRemoteParticipantSecureVolatileReaderInactivated(participant_, &unknown, worker_),
              1);
    EXPECT_EQ(authenticatedCalls, 1);

    // Changed on the running participant, so the same call on the same prefix now takes the other
    // branch: with unauthenticated participants not allowed, a downgrade is no longer possible.
    participant_->security.allowUnauthenticatedParticipants = 0;
    // Success here means that the removal was posted, not that it is done. The record goes later
    // on the event thread, and discovery gets no further authenticated call.
    ASSERT_EQ(PRESParticipant_onAfterRemoteParticipantSecureVolatileReaderInactivated(participant_, &prefix, worker_),
              1)
        << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return !exists(prefix); })) << "its removal was posted";
    EXPECT_EQ(authenticatedCalls, 1);
    participant_->security.allowUnauthenticatedParticipants = 1;
    // Waits for the last queued record before the operations are put back below, as the event
    // thread still uses them until then.
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN) == -1; }));
    participant_->remoteOperations = saved;
}

/* An unauthenticated participant that announces an identity: authorized
 * at once it moves back into "remoteParticipant"; with a handshake to do
 * it waits in "remoteParticipantPendingAuthentication" beside its main
 * record until it is removed from there. */
TEST_F(SecuredRemovalTest, ThePendingAuthenticationTableHoldsAParticipantBeingAuthenticatedAgain)
{
    ASSERT_NE(participant_->remoteParticipantPendingAuthenticationCursor, nullptr);
    // A writable array, because the token's classId is not a pointer to const. data_ points at it
    // during the test, so the last line clears the pointer before the array goes out of scope.
    char classId[] = "DDS:Auth:PKI-DH:1.0";
    const struct {
        const char *name;
        int32_t validation;
        bool waits;
    } cases[] = {{"authorized at once", PRES_SECURITY_VALIDATION_OK, false},
                 {"a handshake to do", PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE, true}};
    uint32_t instance = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuidPrefix prefix = prefixOf(21, instance++);
        data_.securityTokens.identityToken.classId = nullptr;
        standIn_.results.erase("validateRemoteIdentity");
        ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
        ASSERT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN),
                  PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);

        standIn_.results["validateRemoteIdentity"] = c.validation;
        // The second announcement must give the same answers as the first: a waiting participant
        // stays in the pending table, and one already authorized is not sent there again.
        for (int announcement = 0; announcement < 2; ++announcement) {
            data_.securityTokens.identityToken.classId = classId;
            PRESParticipantParameter data = data_;
            PRESReturnCode_t reason = PRES_RETURN_OK;
            int32_t reauthentication = -1;
            (void)PRESParticipant_assertBootstrappedRemoteParticipant(
                participant_, &reason, nullptr, nullptr, &reauthentication, &data, nullptr, nullptr, &prefix, worker_);
            // The flag follows the validation result: 0 when the identity is accepted at once, 1
            // when a handshake is still needed. It starts at -1, so a call that does not set it
            // fails in both cases.
            EXPECT_EQ(reauthentication, c.waits ? 1 : 0) << "announcement " << announcement;
            EXPECT_TRUE(exists(prefix)) << "the main record serves the participant meanwhile";
            EXPECT_EQ(exists(prefix, true), c.waits);
        }
        if (!c.waits) {
            EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN),
                      PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
            continue;
        }
        // While the handshake is open the prefix has two security records. The new attempt has one
        // of its own, and the main record keeps the unauthenticated state under which the
        // participant is still served.
        EXPECT_NE(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION), -1);
        EXPECT_EQ(securityState(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN),
                  PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);
        EXPECT_EQ(PRESParticipant_removePendingAuthenticationRemoteParticipant(participant_, &prefix, worker_), 1)
            << logtest::allLogged();
        EXPECT_FALSE(exists(prefix, true));
        EXPECT_TRUE(exists(prefix)) << "only the pending record goes";
        // A repeated removal succeeds with no record left, so callers do not need to check first.
        EXPECT_EQ(PRESParticipant_removePendingAuthenticationRemoteParticipant(participant_, &prefix, worker_), 1)
            << "none left: nothing to do";
    }
    data_.securityTokens.identityToken.classId = nullptr;
}

} // namespace
