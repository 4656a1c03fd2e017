// A remote participant's security records with the security plug-in
// stand-in: what a record's release hands back to the plug-ins, the
// parking of an authorized identity in the removed-identity list (full
// list, same participant twice, release by prefix, emptying), the exchange
// of the two states of a re-authentication (and a failed one that changes
// nothing), and the permission check of remote endpoints.
#include "pres/participant/RemoteParticipantSecurityFinalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pres/participant/ParticipantRemoteCredential.h"
#include "pres/participant/RemoteEndpointPermissions.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "pres/participant/RemoteParticipantSecuritySwap.h"
#include "support/LogFixture.h"

namespace {

using securitystatetest::SecurityFixture;
namespace L = securitystatetest;

using securitystatetest::REMOTE;
const MIGRtpsGuidPrefix OTHER_PREFIX = {9, 9, 9};
// This and LAST_PREFIX are the first and last of the prefixes {i, 1, 1} with which the full-list
// test fills the list; they must be kept in step with its loop.
const MIGRtpsGuidPrefix FIRST_PREFIX = {0, 1, 1};
const MIGRtpsGuidPrefix LAST_PREFIX = {PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY - 1, 1, 1};

/* The key revisions the participant was asked for. */
int g_keyRevisions = 0;
// Counts the request and reports success without sending anything. The counter is global because
// the slot holds a plain function with no context argument.
int32_t countKeyRevision(PRESParticipant *, VRAKWorker *) noexcept
{
    ++g_keyRevisions;
    return 1;
}

// Starts without a removed-identity list, so a released identity goes straight back to the
// plug-ins; a test that wants parking calls makeList() first.
class SecurityRecordsTest : public SecurityFixture {
protected:
    PRESParticipantRemoteOperations remoteOps_{};

    void SetUp() override
    {
        SecurityFixture::SetUp();
        if (HasFatalFailure()) return;
        // The counter outlives a single test, so it starts from zero here.
        g_keyRevisions = 0;
        remoteOps_.createAndSendKeyRevision = countKeyRevision;
        participant->remoteOperations = &remoteOps_;
    }

    void TearDown() override
    {
        if (participant != nullptr) {
            // The list is emptied while the participant still exists, because parked identities
            // are handed back through its plug-ins. Both calls also run with a null list, in tests
            // that did not call makeList().
            PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList(participant, worker_);
            PRESParticipantRemovedIdentityList_delete(
                static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList));
            // Keeps the base class's teardown from meeting a pointer to the deleted list.
            participant->removedIdentityList = nullptr;
        }
        SecurityFixture::TearDown();
    }

    // Call it once per test, after SetUp(); a second call would lose the first list.
    void makeList() { participant->removedIdentityList = PRESParticipantRemovedIdentityList_new(); }
    // Valid only after makeList() and as long as the participant exists.
    PRESParticipantRemovedIdentityList &list()
    {
        return *static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList);
    }

    // Numbers the handles from base, so a returned value tells both the record and the field:
    // authorized(100) has identity 101, permissions 102, crypto 103, shared secret 104 and
    // handshake 105. Bases must lie more than four apart to stay distinguishable.
    static PRESRemoteParticipantSecurityRW authorized(uintptr_t base)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
        rw.remoteIdentityHandle = handle(base + 1);
        rw.remotePermissionsHandle = handle(base + 2);
        rw.cryptoHandle = handle(base + 3);
        rw.sharedSecretHandle = handle(base + 4);
        rw.handshakeHandle = handle(base + 5);
        return rw;
    }

    // Keeps the order of the calls, so back() is the handle returned last. The list grows over the
    // whole test and is not reset between steps.
    std::vector<uintptr_t> returned(const char *slot) const
    {
        std::vector<uintptr_t> handles;
        for (const securityplugin::Call &c : standIn.copyCalls()) {
            if (c.slot == slot) handles.push_back(c.handle);
        }
        return handles;
    }

    // Works on the caller's area and not on a table record. Kind and prefix still matter, since
    // they decide whether and under which participant the identity is parked.
    int32_t finalize(PRESRemoteParticipantSecurityRW &rw, uint32_t kind, const MIGRtpsGuidPrefix &prefix = REMOTE)
    {
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        return PRESParticipant_finalizeRemoteParticipantSecurityRW(participant, &rw, &key, worker_);
    }
};

TEST_F(SecurityRecordsTest, ReleaseHandsEveryHandleBackAndResetsTheArea)
{
    PRESRemoteParticipantSecurityRW rw = authorized(100);
    // A value other than zero, so that the comparison below also proves this field is reset.
    rw.credentialEventReference.slot = 9;
    EXPECT_EQ(finalize(rw, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN), 1);
    // The order is part of the expectation: the crypto registration is undone first and the
    // identity goes last.
    EXPECT_EQ(standIn.slotsCalled(),
              (std::vector<std::string>{"unregisterParticipant", "returnPermissionsHandle", "returnSharedSecretHandle",
                                        "returnHandshakeHandle", "returnIdentityHandle"}))
        << "without removed-identity list the identity goes at once";
    EXPECT_EQ(returned("returnIdentityHandle"), std::vector<uintptr_t>{101});
    PRESRemoteParticipantSecurityRW reset;
    memset(&reset, 0, sizeof(reset));
    // A reset area is not all zero: the last handshake result is 1. The comparison is bytewise,
    // which is why reset is cleared with memset, padding included.
    reset.lastHandshakeResult = 1;
    EXPECT_EQ(memcmp(&rw, &reset, sizeof(rw)), 0);

    /* A failed release is logged; the others still happen. */
    rw = authorized(200);
    // Makes this one plug-in operation report failure. The identity comes later in the order, so
    // its return below shows that the release did not stop here.
    standIn.results["returnPermissionsHandle"] = 0;
    EXPECT_EQ(finalize(rw, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN), 0);
    EXPECT_TRUE(logtest::logged("Destination permissions handle.")) << logtest::allLogged();
    EXPECT_EQ(returned("returnIdentityHandle").back(), 201u);
    EXPECT_EQ(rw.remoteIdentityHandle, nullptr);
}

TEST_F(SecurityRecordsTest, AnAuthorizedIdentityIsParkedUntilReleased)
{
    makeList();
    PRESRemoteParticipantSecurityRW rw = authorized(100);
    EXPECT_EQ(finalize(rw, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN), 1);
    EXPECT_TRUE(returned("returnIdentityHandle").empty()) << "parked";
    ASSERT_EQ(list().count, 1);
    // The list now holds the handle, and the plug-ins must not get it back until the entry is
    // released or replaced.
    EXPECT_EQ(list().entries[0].identityHandle, handle(101));

    /* Not parked: a re-authentication record, one not authorized, the
     * local identity. */
    PRESRemoteParticipantSecurityRW reauthentication = authorized(200);
    EXPECT_EQ(finalize(reauthentication, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION), 1);
    PRESRemoteParticipantSecurityRW failed = authorized(300);
    failed.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED;
    // A prefix of its own makes a wrongly parked identity visible as a second entry; under REMOTE
    // it would replace the parked one and the count would stay 1.
    EXPECT_EQ(finalize(failed, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, MIGRtpsGuidPrefix{7, 7, 7}), 1);
    PRESRemoteParticipantSecurityRW own = authorized(400);
    own.remoteIdentityHandle = block_.localIdentityHandle;
    EXPECT_EQ(finalize(own, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, MIGRtpsGuidPrefix{8, 8, 8}), 1);
    // 101 is absent because it is still parked; the three others went back at once, in the order
    // of the calls.
    EXPECT_EQ(returned("returnIdentityHandle"),
              (std::vector<uintptr_t>{201, 301, (uintptr_t)block_.localIdentityHandle}));
    EXPECT_EQ(list().count, 1);

    /* The same participant again: the older identity goes, the newer stays. */
    PRESRemoteParticipantSecurityRW again = authorized(500);
    EXPECT_EQ(finalize(again, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN), 1);
    // Entries are found by prefix, so 501 takes the place of 101 and the count does not grow.
    EXPECT_EQ(returned("returnIdentityHandle").back(), 101u);
    ASSERT_EQ(list().count, 1);
    EXPECT_EQ(list().entries[0].identityHandle, handle(501));

    /* Release by prefix: another prefix is not listed (no call), ours is. */
    const size_t before = returned("returnIdentityHandle").size();
    // A prefix that is not listed is no error: the result is 1 and no handle is returned.
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(participant, &OTHER_PREFIX, worker_),
              1);
    EXPECT_EQ(returned("returnIdentityHandle").size(), before);
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(participant, &REMOTE, worker_), 1);
    EXPECT_EQ(returned("returnIdentityHandle").back(), 501u);
    EXPECT_EQ(list().count, 0);
    // Parking, replacing and releasing ask for no key revision as long as the list has room.
    EXPECT_EQ(g_keyRevisions, 0);
}

TEST_F(SecurityRecordsTest, AFullListStartsAKeyRevisionAndReleasesAtOnce)
{
    makeList();
    for (uint32_t i = 0; i < PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY; ++i) {
        // Steps of 10 keep the five handles of one record apart from the next: identity 1001 for i
        // = 0, 1011 for i = 1. The prefixes differ too, as an equal one would replace an entry and
        // the list would not fill up.
        PRESRemoteParticipantSecurityRW rw = authorized(1000 + 10 * i);
        ASSERT_EQ(finalize(rw, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, MIGRtpsGuidPrefix{i, 1, 1}), 1);
    }
    EXPECT_TRUE(returned("returnIdentityHandle").empty());
    EXPECT_EQ(g_keyRevisions, 0);
    PRESRemoteParticipantSecurityRW one = authorized(5000);
    // REMOTE is none of the prefixes in the list, so this identity would need a new entry. The
    // result is still 1: a full list is not a failure of the release.
    EXPECT_EQ(finalize(one, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN), 1);
    EXPECT_EQ(g_keyRevisions, 1);
    EXPECT_EQ(returned("returnIdentityHandle"), std::vector<uintptr_t>{5001});
    EXPECT_EQ(list().entries[0].identityHandle, handle(1001)) << "no entry is overwritten";

    /* Releasing one keeps the rest findable. */
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(participant, &FIRST_PREFIX, worker_),
              1);
    EXPECT_EQ(list().count, (int32_t)PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY - 1);
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(participant, &LAST_PREFIX, worker_),
              1);
    // The last entry was made with i = capacity - 1, and its identity is 1000 + 10 * i + 1.
    // Finding it after the first entry has gone shows that the removal lost no other entry.
    EXPECT_EQ(returned("returnIdentityHandle").back(),
              1000u + 10 * (PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY - 1) + 1);

    /* Emptying the list hands every identity back. */
    const size_t before = returned("returnIdentityHandle").size();
    PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList(participant, worker_);
    // Two entries were already released by prefix, hence capacity - 2. Identity 5001 does not
    // count, as it was not parked.
    EXPECT_EQ(returned("returnIdentityHandle").size(), before + PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY - 2);
    EXPECT_EQ(list().count, 0);
}

TEST_F(SecurityRecordsTest, RemovingARecordReleasesItThroughItsReference)
{
    VRAKWeakReference none = {};
    // An empty reference means that there is no record to remove, which counts as success and
    // reaches no plug-in.
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantSecurityRecord(participant, &none, worker_), 1);
    EXPECT_TRUE(standIn.copyCalls().empty());
    VRAKWeakReference record =
        addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, authorized(100));
    // The removal clears the reference it is given, so a copy is needed to look for the record
    // afterwards.
    const VRAKWeakReference kept = record;
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantSecurityRecord(participant, &record, worker_), 1);
    EXPECT_EQ(record.manager, nullptr);
    // Returned at once, as there is no list in this test and a re-authentication record is not
    // parked anyway.
    EXPECT_EQ(returned("returnIdentityHandle"), std::vector<uintptr_t>{101});
    PRESRemoteParticipantSecurityRW rw;
    EXPECT_FALSE(readSecurity(kept, &rw)) << "gone";
    VRAKWeakReference stale = kept;
    // Unlike the empty reference, one that still names a removed record is reported as a failure.
    EXPECT_EQ(PRESParticipant_removeRemoteParticipantSecurityRecord(participant, &stale, worker_), 0);
}

/* The security channel's sample pool as the stand-in channel sees it:
 * samples lent out and not given back. */
int g_samplesLent = 0;
// Just counts down, so a sample given back twice would drive the count below the expected value.
// The sample pointers are markers and are not followed.
void returnLentSample(PRESParticipant *, void *, uint32_t, VRAKWorker *) noexcept { --g_samplesLent; }

TEST_F(SecurityRecordsTest, RecordsLeftInTheTableAreReleasedWhenItGoes)
{
    makeList();
    // SetUp() installs just the key revision operation; this one is needed here because the
    // records below hold samples.
    remoteOps_.returnSecurityChannelSample = returnLentSample;
    PRESRemoteParticipantSecurityRW left = authorized(100);
    left.handshakeMessage = handle(0x51);
    left.authenticationRequestMessage = handle(0x52);
    left.participantCryptoTokensMessage = handle(0x53);
    PRESRemoteParticipantSecurityRW removed = authorized(200);
    removed.handshakeMessage = handle(0x61);
    // Three samples belong to the record that stays and one to the record that is removed. The
    // count must therefore go from 4 to 3 at the removal and to 0 when the tables go.
    g_samplesLent = 4;
    (void)addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, left);
    VRAKWeakReference gone = addSecurityRecord(OTHER_PREFIX, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, removed);
    // Releases the second record while the participant is in use, so its identity 201 is parked
    // and its other handles go back now.
    ASSERT_EQ(PRESParticipant_removeRemoteParticipantSecurityRecord(participant, &gone, worker_), 1);
    EXPECT_EQ(g_samplesLent, 3);
    ASSERT_EQ(list().count, 1) << "the removal parks the authorized identity";

    /* The participant's tables go: the record still in its table gives
     * back its samples and handles; the removed one, already released
     * when its buffer is freed, calls nothing twice. */
    auto *parked = static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList);
    // From here on the list can be reached only through parked, because the participant that
    // pointed to it is gone.
    destroyParticipant(env, participant, worker_);
    // Tells both TearDown() functions that there is no participant left to clean up.
    participant = nullptr;
    EXPECT_EQ(g_samplesLent, 0);
    // 201 is not among them: it is still in the list. 101 belongs to an authorized MAIN record as
    // well, but a release during the destruction does not park it.
    EXPECT_EQ(returned("returnIdentityHandle"), std::vector<uintptr_t>{101}) << "returned at once, not parked";
    // The removed record comes first and the one left in the table second, and each handle appears
    // once. A second release of the removed record would show up as another 203.
    EXPECT_EQ(returned("unregisterParticipant"), (std::vector<uintptr_t>{203, 103}));
    EXPECT_EQ(returned("returnPermissionsHandle"), (std::vector<uintptr_t>{202, 102}));
    EXPECT_EQ(returned("returnHandshakeHandle"), (std::vector<uintptr_t>{205, 105}));
    EXPECT_EQ(g_keyRevisions, 0);
    EXPECT_EQ(parked->count, 1) << "only the removal parked an identity";
    // TearDown() skips its list cleanup when the participant is null, so the list is deleted here.
    PRESParticipantRemovedIdentityList_delete(parked);
}

class SecuritySwapTest : public SecurityRecordsTest {
protected:
    /* The pending-authentication table exists with unauthenticated
     * participants allowed. */
    void SetUp() override
    {
        // Has to precede the base SetUp(), which brings up the participant with its security
        // block; a later change would not give it the pending-authentication table.
        allowUnauthenticated = true;
        SecurityRecordsTest::SetUp();
    }

    /* A remote participant record with the given security references. */
    VRAKWeakReference addRemote(VRAKCursorPerWorker *perWorker, uint32_t productVersion, const VRAKWeakReference &main,
                                const VRAKWeakReference &reauthentication)
    {
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        // Must follow the memset, which would wipe the list head again.
        VRAKInlineList_init(&rw.sampleHashList);
        // The version also serves as a mark: after a move it tells whether the regular record
        // holds its own data or the pending data.
        rw.productVersion = productVersion;
        rw.mainSecurity = main;
        rw.reauthenticationSecurity = reauthentication;
        return addRecord(perWorker, &REMOTE, nullptr, &rw, sizeof(rw));
    }

    /* Runs the move with both records open. */
    int32_t move()
    {
        VRAKCursor *regular =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "test", 0, "test", worker_);
        VRAKCursor *pending = PRESParticipant_startCursor(participant->remoteParticipantPendingAuthenticationCursor,
                                                          "test", 0, "test", worker_);
        // This function returns a value, and GoogleTest's fatal assertions work only in functions
        // returning void, so the checks here are EXPECT ones.
        EXPECT_TRUE(regular != nullptr && pending != nullptr);
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(regular, nullptr, &REMOTE));
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(pending, nullptr, &REMOTE));
        // Both pointers lead into the open records, so what the move writes through them lands in
        // the tables without a further copy.
        auto *r = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(regular, nullptr));
        auto *p = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(pending, nullptr));
        // Mind the order of the arguments: the areas go regular first, then pending, but the
        // cursors go pending first, then regular.
        const int32_t result = PRESParticipant_moveRemoteParticipantFromPendingAuthenticationToRegularTableWithCursors(
            participant, r, p, pending, regular, worker_);
        // Runs after a failed move as well. Each area is finished before its cursor, and both
        // tables are closed before readRemote() opens one again.
        VRAKCursor_finishReadWriteArea(pending);
        VRAKCursor_finishReadWriteArea(regular);
        VRAKCursor_finish(pending);
        VRAKCursor_finish(regular);
        return result;
    }

    PRESRemoteParticipantRW readRemote(VRAKCursorPerWorker *perWorker)
    {
        PRESRemoteParticipantRW rw;
        // If the read fails, the caller compares zeros and not indeterminate bytes.
        memset(&rw, 0, sizeof(rw));
        VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, "test", 0, "test", worker_);
        EXPECT_NE(cursor, nullptr);
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &REMOTE) &&
                    VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0));
        VRAKCursor_finish(cursor);
        return rw;
    }
};

TEST_F(SecuritySwapTest, TheSwapExchangesEverythingButTheCredentialEventReferences)
{
    PRESRemoteParticipantSecurityRW a = authorized(100);
    PRESRemoteParticipantSecurityRW b = authorized(200);
    // The states differ on purpose, so the exchange shows in the state as well as in the handles.
    b.state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    const VRAKWeakReference ra = addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, a);
    const VRAKWeakReference rb = addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, b);
    /* Each record names itself. */
    for (const VRAKWeakReference *r : {&ra, &rb}) {
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantSecurityThirdCursor, "test", 0, "test", worker_);
        // A record's reference is known only after it has been added, so the self-reference is
        // written in a second step through a cursor.
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, r));
        static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))
            ->credentialEventReference = *r;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    ASSERT_EQ(PRESParticipant_swapSecurityStates(participant, &ra, &rb, worker_), 1);
    PRESRemoteParticipantSecurityRW x, y;
    ASSERT_TRUE(readSecurity(ra, &x));
    ASSERT_TRUE(readSecurity(rb, &y));
    EXPECT_EQ(x.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    // The references keep naming the same records while the contents change places: ra was added
    // with identity 101 and now reads 201.
    EXPECT_EQ(x.remoteIdentityHandle, handle(201));
    EXPECT_EQ(y.state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    EXPECT_EQ(y.remotePermissionsHandle, handle(102));
    // The credential event reference stays behind because it names the record it is stored in;
    // exchanged, it would lead to the other record.
    EXPECT_EQ(x.credentialEventReference.slot, ra.slot);
    EXPECT_EQ(y.credentialEventReference.slot, rb.slot);

    const VRAKWeakReference stale = {};
    // An empty reference makes the swap fail, whereas removing a record through an empty reference
    // succeeds.
    EXPECT_EQ(PRESParticipant_swapSecurityStates(participant, &ra, &stale, worker_), 0);
    ASSERT_TRUE(readSecurity(ra, &x));
    // 201 is what the first, successful swap left in ra. A half-done second swap would have
    // changed it.
    EXPECT_EQ(x.remoteIdentityHandle, handle(201)) << "nothing exchanged";
}

TEST_F(SecuritySwapTest, AReauthenticationIsCarriedIntoTheRegularRecord)
{
    const VRAKWeakReference oldState =
        addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, authorized(100));
    const VRAKWeakReference newState =
        addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, authorized(200));
    // The regular record knows only its main state and the pending one only its re-authentication
    // state, so the move has to bring the two together.
    addRemote(participant->remoteParticipantCursor, 0x05000000u, oldState, VRAKWeakReference{});
    addRemote(participant->remoteParticipantPendingAuthenticationCursor, 0x07020000u, VRAKWeakReference{}, newState);
    ASSERT_EQ(move(), 1) << logtest::allLogged();
    const PRESRemoteParticipantRW regular = readRemote(participant->remoteParticipantCursor);
    EXPECT_EQ(regular.productVersion, 0x07020000u) << "the pending data";
    // The main reference does not change to the new record. The swap put the new contents into the
    // old record, so references to it held elsewhere stay valid.
    EXPECT_EQ(regular.mainSecurity.slot, oldState.slot) << "its own security record";
    // Cleared, as the record it could name now holds the superseded state and is about to be
    // removed.
    EXPECT_EQ(regular.reauthenticationSecurity.manager, nullptr);
    PRESRemoteParticipantSecurityRW security;
    ASSERT_TRUE(readSecurity(oldState, &security));
    EXPECT_EQ(security.remoteIdentityHandle, handle(201)) << "now holding the new identity";
    ASSERT_EQ(generator_.count(L::REMOVE_SECURITY), 1) << "the old state goes through its event";
    // The cookie carries the weak reference of the record to remove. That is the slot of newState,
    // which after the swap holds the old handles starting at 101.
    EXPECT_EQ(generator_.posts.back().as<VRAKWeakReference>().slot, newState.slot);
}

TEST_F(SecuritySwapTest, AFailedSwapLeavesTheRegularRecordIntact)
{
    const VRAKWeakReference oldState =
        addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, authorized(100));
    addRemote(participant->remoteParticipantCursor, 0x05000000u, oldState, VRAKWeakReference{});
    /* The pending record names no security record: the swap fails. */
    addRemote(participant->remoteParticipantPendingAuthenticationCursor, 0x07020000u, VRAKWeakReference{},
              VRAKWeakReference{});
    EXPECT_EQ(move(), 0);
    EXPECT_TRUE(logtest::logged("swap main security state and reauthentication security state"))
        << logtest::allLogged();
    const PRESRemoteParticipantRW regular = readRemote(participant->remoteParticipantCursor);
    // The old version proves that pending data is not copied into the regular record when the swap
    // fails.
    EXPECT_EQ(regular.productVersion, 0x05000000u);
    EXPECT_EQ(regular.mainSecurity.slot, oldState.slot);
    PRESRemoteParticipantSecurityRW security;
    ASSERT_TRUE(readSecurity(oldState, &security));
    EXPECT_EQ(security.remoteIdentityHandle, handle(101));
    // No removal event may be posted here, since the old state is still the one in use.
    EXPECT_TRUE(generator_.posts.empty());
    EXPECT_TRUE(standIn.copyCalls().empty()) << "nothing released";
}

struct EndpointCase {
    const char *name;
    MIGRtpsGuid guid;
    bool withRecord;
    // False makes the plug-in operation named by slot return 0.
    bool permitted;
    // The plug-in operation expected to be asked. An empty string means that no call may happen,
    // and then permissions is not compared.
    const char *slot;
    // The permissions handle the plug-in must receive: 102 comes from authorized(100), 0x1E is the
    // participant's own.
    uintptr_t permissions;
    int32_t result;
    // A piece of the expected message; with an empty string the log is not looked at.
    const char *logged;
};

TEST_F(SecurityRecordsTest, RemoteEndpointsAreCheckedAgainstTheirParticipantsPermissions)
{
    // Only REMOTE gets a record. The local writer is checked without one, and prefix 0x4444 has
    // none, so its lookup fails before a plug-in is asked.
    addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, authorized(100));
    // The last word of the GUID picks the operation: the endings 02, 03 and 0C go to the writer
    // check, 07 and 01 to the reader check. The prefix picks the permissions: 0x0A, 0x0B, 0x0C is
    // the participant's own and leads to the local handle.
    const EndpointCase cases[] = {
        {"remote writer", {0x1111, 0x2222, 0x3333, 0x102}, true, true, "checkRemoteDataWriter", 102, 1, ""},
        {"remote reader", {0x1111, 0x2222, 0x3333, 0x107}, true, true, "checkRemoteDataReader", 102, 1, ""},
        {"local writer", {0x0A, 0x0B, 0x0C, 0x203}, true, true, "checkRemoteDataWriter", 0x1E, 1, ""},
        {"kind 1 goes to the reader test",
         {0x1111, 0x2222, 0x3333, 0x101},
         true,
         false,
         "checkRemoteDataReader",
         102,
         0,
         "Remote DR (GUID: 0x00001111,0x00002222,0x00003333:0x00000101) permissions."},
        {"refused writer",
         {0x1111, 0x2222, 0x3333, 0x10C},
         true,
         false,
         "checkRemoteDataWriter",
         102,
         0,
         "Remote DW (GUID"},
        {"no MAIN record", {0x4444, 0x2222, 0x3333, 0x102}, false, true, "", 0, 0, "KIND: MAIN) record in"},
    };
    for (const EndpointCase &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        // Drops the refusal set by an earlier case, which would otherwise carry over to the next
        // one using the same operation.
        standIn.results.clear();
        if (!c.permitted) standIn.results[c.slot] = 0;
        // Recorded calls add up over the cases, so each case compares with the count before its
        // own check.
        const size_t before = standIn.copyCalls().size();
        // A recognizable value: the recorded call must show the same 5, which proves that the
        // flags reach the plug-in.
        int32_t flags = 5;
        EXPECT_EQ(PRESParticipant_checkRemoteEndpoint(participant, &flags, &c.guid, nullptr, worker_), c.result);
        const std::vector<securityplugin::Call> calls = standIn.copyCalls();
        if (c.slot[0] == '\0') {
            EXPECT_EQ(calls.size(), before);
        } else {
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back().slot, c.slot);
            EXPECT_EQ(calls.back().handle, c.permissions);
            EXPECT_EQ(calls.back().value, 5);
        }
        if (c.logged[0] != '\0') {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
    }
}

class NoPluginsRecordsTest : public SecurityRecordsTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp(), which reads it while setting up the security block.
        withPlugins = false;
        SecurityRecordsTest::SetUp();
    }
};

TEST_F(NoPluginsRecordsTest, EveryEndpointIsPermittedAndNoPluginIsCalled)
{
    int32_t flags = 0;
    // No security record exists for this prefix. With plug-ins the same prefix gets 0 and a logged
    // error; here the result is 1, so a missing record does not matter when there is no plug-in to
    // ask.
    const MIGRtpsGuid guid = {0x4444, 1, 1, 0x102};
    EXPECT_EQ(PRESParticipant_checkRemoteEndpoint(participant, &flags, &guid, nullptr, worker_), 1);
    EXPECT_TRUE(standIn.copyCalls().empty());
}

} // namespace
