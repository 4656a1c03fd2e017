/* Received endpoint crypto tokens: applied to the sender's match with its
 * crypto handles, kept as a pending match while the sender or the match is
 * not ready, refused when forged or not ours; and carried to the event
 * thread by a copy that is always given back. */
#include "pres/psService/matching/PsEndpointCryptoTokens.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "support/ServiceRequestForwarderStandIn.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/records/PsServiceSecurity.h"

namespace ps_endpoint_crypto_tokens_test {

namespace {

using servicerequeststandin::GenericMessageSample;

// PEER shares its three words with REMOTE_WRITER and REMOTE_READER, so a writer with this prefix
// may speak for both. THIRD differs from it in the first word alone, 0x99 against 0x11, so a check
// that skipped hostId would take the two for the same participant.
const MIGRtpsGuidPrefix PEER = {0x11, 0x22, 0x33};
const MIGRtpsGuidPrefix THIRD = {0x99, 0x22, 0x33};
const MIGRtpsGuid REMOTE_WRITER = {0x11, 0x22, 0x33, 0x00000102};
const MIGRtpsGuid REMOTE_READER = {0x11, 0x22, 0x33, 0x00000207};
const uint32_t LOCAL_READER = 0x00000407;
const uint32_t LOCAL_WRITER = 0x00000502;

/* What the security plug-ins were handed, and the copies on loan. */
struct Plugins {
    struct Set {
        bool remoteIsWriter;
        void *remoteHandle;
        void *localHandle;
        // The address as it was handed over. It is compared but never followed, since a copy may
        // be deleted by the time a test looks at it.
        const void *tokens;
    };
    static inline std::vector<Set> sets;
    static inline std::vector<GenericMessageSample *> copies;
    static inline bool refuseSet = false;

    static int32_t setWriter(PRESParticipant *, void *remote, void *local, const void *tokens, VRAKWorker *) noexcept
    {
        // Recorded before the answer is chosen, so a refused call counts as a call too; an empty
        // sets proves that the plug-in was not reached at all.
        sets.push_back({true, remote, local, tokens});
        return refuseSet ? 0 : 1;
    }
    static int32_t setReader(PRESParticipant *, void *remote, void *local, const void *tokens, VRAKWorker *) noexcept
    {
        sets.push_back({false, remote, local, tokens});
        return refuseSet ? 0 : 1;
    }
    static void *copy(void *, int32_t, const void *message, VRAKWorker *) noexcept
    {
        // The cast trusts the caller to pass a whole GenericMessageSample, not just the message
        // inside it. The tests do so by passing the sample itself next to a pointer to its message
        // member.
        copies.push_back(new GenericMessageSample(*static_cast<const GenericMessageSample *>(message)));
        return copies.back();
    }
    static void giveBack(void *, void *c, VRAKWorker *) noexcept
    {
        auto it = std::find(copies.begin(), copies.end(), static_cast<GenericMessageSample *>(c));
        // A fatal assertion returns from this function, so an unknown pointer is neither erased
        // nor deleted. Without that return, erase would be given end() and the delete could free a
        // sample twice.
        ASSERT_NE(it, copies.end()) << "given back twice or never copied";
        copies.erase(it);
        delete static_cast<GenericMessageSample *>(c);
    }
};

// The service keeps a pointer to this table, and TearDown does not take it back, so the table has
// static storage and outlives each fixture.
const PRESPsServicePendingTokenOperations TOKEN_OPS = {Plugins::copy, Plugins::giveBack, nullptr};

/* The event thread: the last posting, cookie whole. */
struct HeldEvents {
    ORXEventGenerator parent; /* first member */
    std::vector<std::pair<ORXEventListener *, ORXEventCookie>> held;
    bool refuse = false;
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
    {
        // The service knows only the address of parent. The cast back to HeldEvents works because
        // parent sits at offset zero; a member placed before it would make self point to the wrong
        // place.
        auto *self = reinterpret_cast<HeldEvents *>(g);
        // A refusal holds nothing, so no event will ever give the copy back and the poster has to
        // do it.
        if (self->refuse) return 0;
        // The cookie is stored by value, so the held event does not depend on the poster's cookie
        // after the call returns.
        self->held.emplace_back(listener, *cookie);
        return 1;
    }
    HeldEvents() { parent.postEvent = post; }
};

// Sets up a secure service with recording plug-ins, one local writer row and one local reader row.
// The tests add matches with putMatch, build messages with tokensOf and toUs, and feed them in
// with process or through a posted event. The rows point into members of this fixture, so TearDown
// has to detach them before the members go.
class EndpointCryptoTokensTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        Plugins::sets.clear();
        Plugins::refuseSet = false;
        // The structure has no initializer of its own. Zeroing it leaves each hook that is not set
        // below null instead of indeterminate.
        memset(&interceptor_, 0, sizeof(interceptor_));
        interceptor_.setRemoteWriterCryptoTokens = Plugins::setWriter;
        interceptor_.setRemoteReaderCryptoTokens = Plugins::setReader;
        // The service has to be running before the lines below, which write into service_->core
        // and open cursors on its tables.
        ASSERT_TRUE(startSecureService()) << logtest::allLogged();
        for (const MIGRtpsGuidPrefix &prefix : REMOTE_PARTICIPANTS) ASSERT_TRUE(addRemoteParticipant(prefix));
        service_->core.pendingTokenOperations = &TOKEN_OPS;
        service_->core.interceptor = &interceptor_;
        service_->core.builtinChannelForwarder = &forwarder_.forwarder;
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
        // The addresses of two plain ints serve as crypto handles. They are distinct, so a test
        // can tell which local endpoint was passed to the plug-in.
        writer_.cryptoHandle = &localWriterHandle_;
        reader_.cryptoHandle = &localReaderHandle_;
        putLocal(PRES_PS_SERVICE_TABLE_WRITER, LOCAL_WRITER);
        putLocal(PRES_PS_SERVICE_TABLE_READER, LOCAL_READER);
    }

    void TearDown() override
    {
        // SetUp can stop at a failed start, and then there may be no service to detach anything
        // from.
        if (service_ != nullptr) {
            // The match rows point to elements of states_, which belongs to the fixture. The
            // pointers are cleared first so that taking down the service does not reach handle
            // states it does not own.
            for (const PRESPsServiceMatchingKey &key : matches_)
                editMatch(key, [](PRESPsServiceMatchingRW &m) { m.securityMatchState = nullptr; });
            // The local rows point to writer_ and reader_, which are fixture members as well, so
            // the rows are removed while the service still works.
            for (int32_t table : {PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_TABLE_READER}) dropLocal(table);
            service_->core.interceptor = nullptr;
            service_->core.builtinChannelForwarder = nullptr;
            service_->core.enabled = 0;
        }
        RemoteEndpointTest::TearDown();
        // Checked after the base teardown, because copies kept by pending matches can still be on
        // loan when the test body ends.
        EXPECT_TRUE(Plugins::copies.empty()) << "every copy is given back";
        // Leftovers are freed and forgotten, so one failing test does not make the next one fail
        // through the shared list.
        for (GenericMessageSample *c : Plugins::copies) delete c;
        Plugins::copies.clear();
    }

    VRAKCursor *cursorOf(int32_t table)
    {
        VRAKCursor *cursor = nullptr;
        // A non-fatal check, since a function that returns a value cannot use the ASSERT forms. On
        // success the caller owns the cursor and has to finish it.
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        return cursor;
    }

    /* Our endpoint's row: only its entity, which holds the crypto handle. */
    void putLocal(int32_t table, uint32_t objectId)
    {
        VRAKCursor *cursor = cursorOf(table);
        // The writer key type is used for the reader table as well; the object id in it tells the
        // rows apart.
        const PRESPsServiceWriterKey key = {0, objectId};
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        int32_t existed = 0;
        // Yields the row's writable area, which stays open until finishReadWriteArea. That call
        // must come before the cursor is finished.
        void *rw = VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, nullptr, &key, &ro, nullptr);
        ASSERT_NE(rw, nullptr);
        if (table == PRES_PS_SERVICE_TABLE_WRITER) {
            // The area is cleared before entity is set, so the code under test finds zeros in the
            // other fields.
            memset(rw, 0, sizeof(PRESPsServiceWriterRW));
            static_cast<PRESPsServiceWriterRW *>(rw)->entity = &writer_;
        } else {
            memset(rw, 0, sizeof(PRESPsServiceReaderRW));
            static_cast<PRESPsServiceReaderRW *>(rw)->entity = &reader_;
        }
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    void dropLocal(int32_t table)
    {
        VRAKCursor *cursor = cursorOf(table);
        const PRESPsServiceWriterKey key = {0, table == PRES_PS_SERVICE_TABLE_WRITER ? LOCAL_WRITER : LOCAL_READER};
        // The table is locked before the lookup, and the removal runs only if both succeed. A row
        // that is not there is passed over silently, which lets TearDown run after a SetUp that
        // stopped halfway.
        if (VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        }
        VRAKCursor_finish(cursor);
        for (int i = 0; i < 4; ++i) cleanup();
    }

    // Any id other than LOCAL_WRITER selects the reader matching table, so a new local writer id
    // would have to be added here.
    static int32_t matchTableOf(uint32_t localObjectId)
    {
        return localObjectId == LOCAL_WRITER ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING
                                             : PRES_PS_SERVICE_TABLE_READER_MATCHING;
    }

    /* A match of the sender and our endpoint, remoteHandle null: none yet. */
    void putMatch(const MIGRtpsGuid &remote, uint32_t local, int32_t state, void *remoteHandle)
    {
        const PRESPsServiceMatchingKey key = {remote, local};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.remoteEndpointRef.slot = 0x1234; /* only carried into the event */
        VRAKCursor *cursor = nullptr;
        PRESPsServiceMatchingRW *m = openNewMatch(matchTableOf(local), key, ro, &cursor);
        ASSERT_NE(m, nullptr) << logtest::allLogged();
        m->_state = state;
        m->_requiresRemoteKeyMaterial = 1;
        // A deque keeps the addresses of its elements when it grows at the end. Rows made earlier
        // point to those elements, and a vector could move them when a second match is added.
        states_.push_back(PRESInterceptorHandleState{remoteHandle, 0, 0, nullptr, nullptr});
        // With a null handle the row gets no state at all, rather than a state whose handle is
        // null.
        m->securityMatchState = remoteHandle != nullptr ? &states_.back() : nullptr;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
        matches_.push_back(key);
    }

    template <typename Fn>
    bool editMatch(const PRESPsServiceMatchingKey &key, Fn fn)
    {
        VRAKCursor *cursor = cursorOf(matchTableOf(key.localObjectId));
        bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
        if (found) {
            auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            found = m != nullptr;
            if (found) {
                fn(*m);
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
        return found;
    }

    PRESPsServiceMatchingRW matchOf(const MIGRtpsGuid &remote, uint32_t local)
    {
        PRESPsServiceMatchingRW out;
        memset(&out, 0, sizeof(out));
        // Reads through the same writable path as an edit and copies the row out. If the match is
        // missing, the expectation fails and the caller gets zeros.
        EXPECT_TRUE(editMatch({remote, local}, [&](PRESPsServiceMatchingRW &m) { out = m; }));
        return out;
    }

    /* Tokens of sender for our endpoint local, carried by writerPrefix. */
    static GenericMessageSample tokensOf(const MIGRtpsGuid &sender, uint32_t local, const MIGRtpsGuidPrefix &writer)
    {
        GenericMessageSample s;
        PRESPsServiceGenericMessage &m = s.message;
        m.sourceParticipant = {sender.hostId, sender.appId, sender.instanceId};
        m.sourceEndpoint = sender;
        m.destinationEndpoint = {0, 0, 0, local};
        m.writer = {writer.hostId, writer.appId, writer.instanceId, 0x000201C3};
        return s;
    }

    // Works on its own copy and sets the prefix in both destinations, the participant and the
    // endpoint. The destination object id is left alone, so it can still name an endpoint that
    // does not exist.
    GenericMessageSample toUs(GenericMessageSample s)
    {
        const MIGRtpsGuid &g = participant_->guid;
        s.message.destinationParticipant = {g.hostId, g.appId, g.instanceId};
        s.message.destinationEndpoint.hostId = g.hostId;
        s.message.destinationEndpoint.appId = g.appId;
        s.message.destinationEndpoint.instanceId = g.instanceId;
        return s;
    }

    int32_t process(const GenericMessageSample &s)
    {
        // The message is passed for addressing and the whole sample as the tokens. The second
        // pointer is what reaches the plug-in, which is why a test can compare it with the address
        // of its own sample.
        return PRESPsService_processEndpointCryptoTokens(service_, &s.message, &s, worker_);
    }

    int32_t pendingRecords(uint32_t local)
    {
        return rowCount(local == LOCAL_WRITER ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING
                                              : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING);
    }

    PRESPsServiceInterceptor interceptor_;
    servicerequeststandin::Forwarder forwarder_;
    PRESPsWriter writer_{};
    PRESPsReader reader_{};
    int localWriterHandle_ = 0;
    int localReaderHandle_ = 0;
    int remoteHandle_ = 0;
    // Owns the handle states that match rows point to; elements are added but not removed during a
    // test.
    std::deque<PRESInterceptorHandleState> states_;
    std::vector<PRESPsServiceMatchingKey> matches_;
};

/* Each side: a remote writer's tokens for our reader, a remote reader's for
 * our writer. */
struct Side {
    const char *name;
    MIGRtpsGuid sender;
    uint32_t local;
    bool senderIsWriter;
};
const Side SIDES[] = {
    {"writerToOurReader", REMOTE_WRITER, LOCAL_READER, true},
    {"readerToOurWriter", REMOTE_READER, LOCAL_WRITER, false},
};

class EndpointCryptoTokensSide : public EndpointCryptoTokensTest, public ::testing::WithParamInterface<Side> {};

TEST_P(EndpointCryptoTokensSide, aMatchWithItsRemoteHandleTakesTheTokensAndIsReEvaluated)
{
    const Side &s = GetParam();
    // A state with a remote handle is what lets the tokens be applied at once; the tests with a
    // null handle end as pending or dropped.
    putMatch(s.sender, s.local, PRES_PS_MATCH_STATE_ALIVE, &remoteHandle_);
    const GenericMessageSample tokens = toUs(tokensOf(s.sender, s.local, PEER));

    ASSERT_EQ(process(tokens), PRES_PS_ENDPOINT_TOKENS_APPLIED) << logtest::allLogged();
    ASSERT_EQ(Plugins::sets.size(), 1u);
    EXPECT_EQ(Plugins::sets[0].remoteIsWriter, s.senderIsWriter);
    EXPECT_EQ(Plugins::sets[0].remoteHandle, &remoteHandle_);
    // The local handle is of the opposite kind to the sender: a remote writer's tokens go with our
    // reader's handle, a remote reader's with our writer's.
    EXPECT_EQ(Plugins::sets[0].localHandle,
              s.senderIsWriter ? (void *)&localReaderHandle_ : (void *)&localWriterHandle_);
    EXPECT_EQ(Plugins::sets[0].tokens, &tokens) << "the received sample itself";
    EXPECT_EQ(matchOf(s.sender, s.local)._receivedKeyMaterial, 1);
    ASSERT_EQ(postsTo(PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD), 1u);
    EXPECT_EQ(recorder_.posts.back().payload.objectId, s.sender.objectId);
    // 0x1234 is the slot putMatch wrote into the row's remoteEndpointRef, so the event refers to
    // the remote endpoint through the match itself.
    EXPECT_EQ(recorder_.posts.back().payload.recordRef.slot, 0x1234u);
    EXPECT_EQ(pendingRecords(s.local), 0);
    EXPECT_FALSE(logtest::logged("liveliness")) << logtest::allLogged();
}

TEST_P(EndpointCryptoTokensSide, tokensOfAnUndiscoveredSenderOrANeverLinkedMatchWaitAsAPendingMatch)
{
    const Side &s = GetParam();
    // No match row exists yet, so these tokens can only be kept aside for later.
    ASSERT_EQ(process(toUs(tokensOf(s.sender, s.local, PEER))), PRES_PS_ENDPOINT_TOKENS_PENDING)
        << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("is not discovered yet"));
    EXPECT_EQ(pendingRecords(s.local), 1);
    EXPECT_EQ(Plugins::copies.size(), 1u) << "the pending match keeps a copy";

    MIGRtpsGuid other = s.sender;
    // A second sender, so that its tokens get a pending record of their own: 0x102 becomes 0x202
    // and 0x207 becomes 0x307. The low byte, and with it the kind of endpoint, stays the same.
    other.objectId += 0x100;
    // This time the row exists but was never linked. It also has no remote handle, yet the tokens
    // wait instead of being dropped.
    putMatch(other, s.local, PRES_PS_MATCH_STATE_NEVER_LINKED, nullptr);
    EXPECT_EQ(process(toUs(tokensOf(other, s.local, PEER))), PRES_PS_ENDPOINT_TOKENS_PENDING);
    EXPECT_EQ(pendingRecords(s.local), 2);
    EXPECT_TRUE(Plugins::sets.empty());
    EXPECT_EQ(recorder_.posts.size(), 0u);
}

// GoogleTest accepts only letters, digits and underscores in these names, so a new side needs a
// name of that form.
INSTANTIATE_TEST_SUITE_P(Sides, EndpointCryptoTokensSide, ::testing::ValuesIn(SIDES),
                         [](const ::testing::TestParamInfo<Side> &i) { return std::string(i.param.name); });

TEST_F(EndpointCryptoTokensTest, ourUnsentKeyMaterialHoldsTheModifyEventBack)
{
    putMatch(REMOTE_WRITER, LOCAL_READER, PRES_PS_MATCH_STATE_ALIVE, &remoteHandle_);
    // This flag is the one difference from the applied case above. The tokens still reach the
    // match and are marked as received, but the event that would re-evaluate it is not posted.
    editMatch({REMOTE_WRITER, LOCAL_READER}, [](PRESPsServiceMatchingRW &m) { m._pendingSentKeyMaterialInfo = 1; });
    ASSERT_EQ(process(toUs(tokensOf(REMOTE_WRITER, LOCAL_READER, PEER))), PRES_PS_ENDPOINT_TOKENS_APPLIED);
    EXPECT_EQ(matchOf(REMOTE_WRITER, LOCAL_READER)._receivedKeyMaterial, 1);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD), 0u);
}

TEST_F(EndpointCryptoTokensTest, refusedTokensLeaveTheMatchWithoutKeyMaterial)
{
    putMatch(REMOTE_WRITER, LOCAL_READER, PRES_PS_MATCH_STATE_ALIVE, &remoteHandle_);
    // The plug-in now answers 0. The received mark must depend on that answer, not on the call
    // having been made.
    Plugins::refuseSet = true;
    EXPECT_EQ(process(toUs(tokensOf(REMOTE_WRITER, LOCAL_READER, PEER))), PRES_PS_ENDPOINT_TOKENS_FAILED);
    EXPECT_TRUE(logtest::logged("crypto tokens")) << logtest::allLogged();
    EXPECT_EQ(matchOf(REMOTE_WRITER, LOCAL_READER)._receivedKeyMaterial, 0);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD), 0u);
}

/* Messages that must change nothing: no plug-in call, no pending match, no
 * event, the match as it was. */
TEST_F(EndpointCryptoTokensTest, forgedMisaddressedAndUselessTokensChangeNothing)
{
    // A match that would accept proper tokens. Without it, the wrongly addressed messages could be
    // dropped merely because there was nothing to apply them to.
    putMatch(REMOTE_WRITER, LOCAL_READER, PRES_PS_MATCH_STATE_ALIVE, &remoteHandle_);
    const MIGRtpsGuid aliveWithoutHandle = {0x11, 0x22, 0x33, 0x00000302};
    putMatch(aliveWithoutHandle, LOCAL_READER, PRES_PS_MATCH_STATE_ALIVE, nullptr);
    struct Case {
        const char *what;
        GenericMessageSample tokens;
    };
    std::vector<Case> cases;
    cases.push_back({"carried by a third participant's writer", toUs(tokensOf(REMOTE_WRITER, LOCAL_READER, THIRD))});
    GenericMessageSample named = toUs(tokensOf(REMOTE_WRITER, LOCAL_READER, THIRD));
    // Source participant and carrying writer now agree on THIRD, and only the source endpoint
    // still has the prefix of PEER. A check of the participant against the writer alone would let
    // this one pass.
    named.message.sourceParticipant = THIRD;
    cases.push_back({"in the name of another participant's endpoint", named});
    cases.push_back({"addressed to another participant", tokensOf(REMOTE_WRITER, LOCAL_READER, PEER)});
    // toUs is left out, so the destination endpoint keeps its zero prefix too.
    GenericMessageSample anyone = tokensOf(REMOTE_WRITER, LOCAL_READER, PEER);
    anyone.message.destinationParticipant = {0, 0, 0};
    cases.push_back({"addressed to any participant", anyone});
    // SetUp creates rows for LOCAL_READER and LOCAL_WRITER alone, so 0x907 finds no endpoint. It
    // must not leave a pending match either.
    cases.push_back({"for an endpoint we do not have", toUs(tokensOf(REMOTE_WRITER, 0x00000907, PEER))});
    cases.push_back({"from a participant, not an endpoint",
                     toUs(tokensOf(MIGRtpsGuid{0x11, 0x22, 0x33, 0x000001C1}, LOCAL_READER, PEER))});
    // The counterpart of the never linked match, which waits: here the state is alive, the handle
    // is missing, and the tokens are dropped.
    cases.push_back({"a linked match without a remote handle", toUs(tokensOf(aliveWithoutHandle, LOCAL_READER, PEER))});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(process(c.tokens), PRES_PS_ENDPOINT_TOKENS_DROPPED) << logtest::allLogged();
    }
    EXPECT_TRUE(Plugins::sets.empty());
    EXPECT_EQ(pendingRecords(LOCAL_READER), 0);
    EXPECT_EQ(recorder_.posts.size(), 0u);
    EXPECT_EQ(matchOf(REMOTE_WRITER, LOCAL_READER)._receivedKeyMaterial, 0);
    PRESPsServiceBuiltinDispatchCounts counts;
    PRESPsService_getBuiltinDispatchCounts(service_, &counts);
    // Of the seven cases, the first two count as forged; the other five are dropped without
    // raising this counter.
    EXPECT_EQ(counts.forgedSender, 2u);
}

/* The receive thread only copies and posts; the event processes the copy
 * and gives it back, also when the service is not enabled. */
TEST_F(EndpointCryptoTokensTest, theEventCarriesACopyThatIsProcessedAndAlwaysGivenBack)
{
    // A local object, so the service's pointer to it has to be replaced before the test ends.
    HeldEvents events;
    service_->facadeEventGenerator = &events.parent;
    service_->core.enabled = 1;
    putMatch(REMOTE_WRITER, LOCAL_READER, PRES_PS_MATCH_STATE_ALIVE, &remoteHandle_);
    const GenericMessageSample received = toUs(tokensOf(REMOTE_WRITER, LOCAL_READER, PEER));

    ASSERT_EQ(PRESPsService_postEndpointCryptoTokens(service_, PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS,
                                                     &received.message, &received, nullptr, worker_),
              1)
        << logtest::allLogged();
    ASSERT_EQ(events.held.size(), 1u);
    EXPECT_EQ(events.held[0].first,
              &service_->core.eventListeners[PRES_PS_SERVICE_PROCESS_ENDPOINT_CRYPTO_TOKENS_RECORD].parent);
    ASSERT_EQ(Plugins::copies.size(), 1u);
    EXPECT_TRUE(Plugins::sets.empty()) << "nothing is applied on the receive thread";
    // Only the address is kept. The event deletes the copy, so afterwards it may be compared but
    // not read.
    const void *copy = Plugins::copies[0];

    ORXNtpTime t = {0, 0}, sn = {0, 0};
    ORXEventListener *l = events.held[0].first;
    // The test plays the event thread here, handing the listener the cookie that was held with it.
    EXPECT_EQ(l->onEvent(l, &t, &sn, &t, &t, &sn, &events.held[0].second, worker_), 0);
    ASSERT_EQ(Plugins::sets.size(), 1u) << logtest::allLogged();
    // The plug-in saw the copy and not the received sample, which a real receive thread could have
    // reused by then.
    EXPECT_EQ(Plugins::sets[0].tokens, copy);
    EXPECT_TRUE(Plugins::copies.empty());

    /* A disabled service gives the copy back untouched. */
    events.held.clear();
    // Posted while the service is still enabled. Disabling comes afterwards, so the event finds
    // the service changed between posting and delivery.
    ASSERT_EQ(PRESPsService_postEndpointCryptoTokens(service_, PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS,
                                                     &received.message, &received, nullptr, worker_),
              1);
    service_->core.enabled = 0;
    EXPECT_EQ(l->onEvent(l, &t, &sn, &t, &t, &sn, &events.held[0].second, worker_), 0);
    // Still the one call from the first event.
    EXPECT_EQ(Plugins::sets.size(), 1u);
    EXPECT_TRUE(Plugins::copies.empty());

    /* A refused post gives the copy back at once. */
    events.refuse = true;
    EXPECT_EQ(PRESPsService_postEndpointCryptoTokens(service_, PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS,
                                                     &received.message, &received, nullptr, worker_),
              0);
    EXPECT_TRUE(Plugins::copies.empty());
    // The generator goes back to the fixture's recorder because events is about to go out of scope
    // while the service lives on until TearDown.
    service_->facadeEventGenerator = &recorder_.parent;
}

/* From the builtin channel dispatch on: the writer that carried the
 * sample travels with the copy, and the tokens reach the plug-ins on the
 * event thread; a third participant's writer gets nothing through. */
TEST_F(EndpointCryptoTokensTest, theDispatchHandsTheSampleToTheEventAndItsWriterIsCheckedAgain)
{
    HeldEvents events;
    service_->facadeEventGenerator = &events.parent;
    service_->core.enabled = 1;
    // Empty braces leave the other handlers null, so only endpoint crypto tokens have a receiver.
    PRESPsServiceBuiltinChannelHandlers handlers{};
    handlers.endpointCryptoTokens = PRESPsService_postEndpointCryptoTokens;
    PRESPsService_setBuiltinChannelHandlers(service_, &handlers);
    putMatch(REMOTE_READER, LOCAL_WRITER, PRES_PS_MATCH_STATE_ALIVE, &remoteHandle_);
    // The writer inside this message has the prefix of PEER on both rounds. What changes is the
    // writer in the sample info, so the dispatch has to judge by that one.
    const GenericMessageSample received = toUs(tokensOf(REMOTE_READER, LOCAL_WRITER, PEER));
    const MIGRtpsGuid peerWriter = {PEER.hostId, PEER.appId, PEER.instanceId, 0xFF0202C3};
    const MIGRtpsGuid thirdWriter = {THIRD.hostId, THIRD.appId, THIRD.instanceId, 0xFF0202C3};

    // The third participant goes first, so a sample wrongly let through would show up as a second
    // held event.
    for (const MIGRtpsGuid &writer : {thirdWriter, peerWriter}) {
        const typelookupstandin::SampleInfo info = typelookupstandin::sampleInfo(writer, {0, 0, 0}, true, true);
        // The answer is 1 on both rounds. A sample that is stopped also counts as dealt with, and
        // only the number of held events tells the two apart.
        EXPECT_EQ(PRESPsService_dispatchBuiltinChannelSample(service_, nullptr, PRES_PS_GENERIC_MESSAGE_CHANNEL,
                                                             PRES_PS_GENERIC_MESSAGE_READER_CRYPTO_TOKENS, nullptr,
                                                             &received, &info, worker_),
                  1)
            << logtest::allLogged();
    }
    ASSERT_EQ(events.held.size(), 1u) << "the third participant's sample stops at the dispatch";
    ORXNtpTime t = {0, 0}, sn = {0, 0};
    ORXEventListener *l = events.held[0].first;
    EXPECT_EQ(l->onEvent(l, &t, &sn, &t, &t, &sn, &events.held[0].second, worker_), 0);
    ASSERT_EQ(Plugins::sets.size(), 1u) << logtest::allLogged();
    // The tokens come from a remote reader, so they must arrive through setReader.
    EXPECT_FALSE(Plugins::sets[0].remoteIsWriter);
    EXPECT_EQ(matchOf(REMOTE_READER, LOCAL_WRITER)._receivedKeyMaterial, 1);
    EXPECT_TRUE(Plugins::copies.empty());
    // Both replacements are undone before the base teardown, starting with the handlers.
    PRESPsService_setBuiltinChannelHandlers(service_, nullptr);
    service_->facadeEventGenerator = &recorder_.parent;
}

} // namespace

} // namespace ps_endpoint_crypto_tokens_test
