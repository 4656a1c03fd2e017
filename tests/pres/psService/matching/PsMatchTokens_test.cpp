/* The crypto tokens of a new match through a secure service, with the
 * interceptor stand-in filling readable tokens and a recording channel:
 * which revisions and sessions a writer sends (a table of cases), what a
 * reader sends, the pending entry of the last message, what a failure
 * leaves, and the message given back when the match's security goes. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/matching/PsAssertMatchSecurity.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/RemoteParticipantKeyRevision.h"
#include "support/PsServiceSecurityStandIn.h"
#include "support/SecurityPluginStandIn.h"
#include "support/SecuritySuiteStandIn.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace ps_match_tokens_test {

namespace {

// Both prefixes are made up, and LOCAL is not the participant's own GUID prefix. A match that must
// count as lying inside the participant takes its GUID from own() in AssertMatchSecurityTest
// instead.
const MIGRtpsGuidPrefix LOCAL = {0x0100, 0x0200, 0x0300};
const MIGRtpsGuidPrefix PEER = {0x11, 0x22, 0x33};
// The sessions of an endpoint lie 256 object ids apart, so a writer 0x502 of three sessions also
// appears as 0x602 and 0x702. The low byte, 0x02 for a writer and 0x07 for a reader, is the RTPS
// entity kind.
const uint32_t LOCAL_WRITER = 0x00000502;
const uint32_t LOCAL_READER = 0x00000607;

MIGRtpsGuid guidOf(const MIGRtpsGuidPrefix &p, uint32_t objectId)
{
    return MIGRtpsGuid{p.hostId, p.appId, p.instanceId, objectId};
}

using Channel = pssecurity::TokenChannel;

class MatchTokensTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        ASSERT_TRUE(startSecureService()) << logtest::allLogged();
        // The service gets plain pointers into standIn_ and channel_, which are members of this
        // fixture. That is why TearDown detaches both before the base class takes the service
        // down.
        service_->core.interceptor = &standIn_.interceptor;
        PRESPsService_setCryptoTokenChannel(service_, &channel_.table);
    }

    void TearDown() override
    {
        // service_ can still be null when SetUp failed early, since gtest runs TearDown even after
        // a fatal failure in SetUp.
        if (service_ != nullptr) {
            service_->core.interceptor = nullptr;
            PRESPsService_setCryptoTokenChannel(service_, nullptr);
        }
        RemoteEndpointTest::TearDown();
    }

    // A complete send request for the peer's endpoint 0x107, which the tests then change field by
    // field. With sameVendor set and the other revision inputs zero, it asks for revision 0 alone,
    // so a request for N sessions gives N messages.
    PRESPsMatchTokenSend writerSend(int32_t sessions) const
    {
        PRESPsMatchTokenSend s;
        memset(&s, 0, sizeof(s));
        s.localGuid = guidOf(LOCAL, LOCAL_WRITER);
        s.remoteGuid = guidOf(PEER, 0x107);
        s.sessions = sessions;
        // The handles 7 and 9 are arbitrary non-null values with nothing behind them. The expected
        // token text is computed from the same two values.
        s.localCryptoHandle = reinterpret_cast<void *>(uintptr_t{7});
        s.remoteCryptoHandle = reinterpret_cast<void *>(uintptr_t{9});
        s.revisions.sameVendor = 1;
        return s;
    }

    // Returns the callee's result: 1 when the tokens went out or there was nothing to send, 0 on
    // failure. Each call passes the current matchRef_, so a test with two independent matches has
    // to change that reference between the calls.
    int32_t send(const PRESPsMatchTokenSend &s, PRESPsServiceMatchingRW *match)
    {
        return PRESPsService_sendMatchCryptoTokens(service_, &s, match, &matchRef_, worker_);
    }

    /* The token fills, in call order: (local object id, revision). */
    std::vector<std::pair<uint32_t, uint32_t>> fills() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const pssecurity::Call &c : standIn_.calls) {
            if (c.slot == "fillEndpointCryptoTokensMessage") {
                out.emplace_back(c.localGuid.objectId, static_cast<uint32_t>(c.value));
            }
        }
        return out;
    }

    // Counts the pending entries of the whole service and not those of one match, so a test with
    // two matches sees both in the number.
    int32_t listed() { return PRESPsSentKeyMaterialList_count(&service_->core.sentKeyMaterialList); }

    pssecurity::StandIn standIn_;
    // Records what is written and counts messages: taken is how many were handed out, live how
    // many of them have not come back. failWriteAt is the zero-based index of the write that
    // fails, so 1 lets one write through first, and -1 turns the failure off.
    Channel channel_;
    /* A stand-in reference of the match row (the list only orders by it). */
    VRAKWeakReference matchRef_ = {reinterpret_cast<VRAKWeakReferenceManager *>(uintptr_t{0x10}), 3, 1};
};

/* ---- Which revisions and sessions a writer sends ---- */

struct WriterCase {
    const char *name;
    int32_t sessions;
    PRESPsKeyRevisionChoiceInput revisions;
    // The order is part of the expectation: a revision goes to all sessions before the next
    // revision starts. Two sessions and revisions 0 and 1 give (W, 0), (W + 256, 0), (W, 1), (W +
    // 256, 1).
    std::vector<std::pair<uint32_t, uint32_t>> expected; /* (object id, revision) per write */
};

class WriterTokens : public MatchTokensTest, public ::testing::WithParamInterface<WriterCase> {};

// Runs one send per table row and checks it from three sides: the token fills asked of the
// interceptor, the messages written to the channel, and the single pending entry with the message
// the match holds afterwards.
TEST_P(WriterTokens, sendsEveryChosenRevisionToEverySessionAndListsTheLastMessage)
{
    const WriterCase &c = GetParam();
    PRESPsMatchTokenSend s = writerSend(c.sessions);
    // Replaces the revision inputs as a whole, including the sameVendor default of writerSend, so
    // a row decides alone what is chosen.
    s.revisions = c.revisions;
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    ASSERT_EQ(send(s, &match), 1) << logtest::allLogged();
    EXPECT_EQ(fills(), c.expected);
    ASSERT_EQ(channel_.writes.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(channel_.writes[i].kind, PRES_PS_CRYPTO_TOKENS_WRITER_MESSAGE);
        EXPECT_EQ(channel_.writes[i].destinationHost, PEER.hostId);
        EXPECT_EQ(channel_.writes[i].text,
                  pssecurity::tokensFor(s.localCryptoHandle, s.remoteCryptoHandle, c.expected[i].second));
    }
    /* One pending entry, holding the number of the last message. */
    EXPECT_EQ(match._pendingSentKeyMaterialInfo, 1);
    EXPECT_EQ(listed(), 1);
    PRESPsServiceSentKeyMaterialInfo entry;
    // The largest sequence number there is, so the entry counts as acknowledged whatever its own
    // number. This is how the test gets the entry out of the list to look at its number.
    const VRAKSequenceNumber all = {0x7FFFFFFF, 0xFFFFFFFFu};
    ASSERT_EQ(PRESPsSentKeyMaterialList_takeAcknowledged(&service_->core.sentKeyMaterialList, &entry,
                                                         PRES_PS_SENT_KEY_MATERIAL_WRITER, &PEER, &all),
              1);
    // A row that chooses no revision still leaves an entry, with number 0, and the match still
    // holds a message. The checks around this line therefore hold for the empty row as well.
    EXPECT_EQ(entry.sn.low, channel_.writes.empty() ? 0u : channel_.writes.back().sn);
    /* The match keeps one message (a fresh one after each revision). */
    EXPECT_NE(match.cryptoTokenMessage, nullptr);
    EXPECT_EQ(channel_.live, 1);
    PRESPsService_returnMatchCryptoTokenMessage(service_, LOCAL_WRITER, &match, worker_);
    EXPECT_EQ(channel_.live, 0);
}

constexpr uint32_t W = LOCAL_WRITER;
// The highest revision before the count wraps. The revision after M is 1 and not 0, so the three
// revisions that end at a wrapped current 1 are M - 1, M and 1.
constexpr uint32_t M = PRES_PS_KEY_REVISION_MODULO;

// Reading the rows: the same vendor gets revision 0 whatever the current one is. A protected
// writer sends up to depth revisions ending at the current one, so depth 5 at current 2 gives just
// 0, 1 and 2, as no older ones exist before the count has wrapped. An unprotected writer sends the
// previous and the current revision and ignores the depth, so current 4 gives 3 and 4. Protected
// with depth 0 gives nothing, even at current 3.
INSTANTIATE_TEST_SUITE_P(
    Revisions, WriterTokens,
    ::testing::Values(
        /* sameVendor, protectedReliable, depth, flagged, current, runPast */
        WriterCase{"sameVendorRevisionZeroOnly", 1, {1, 1, 5, 1, 2, 0}, {{W, 0}}},
        WriterCase{"otherVendorDepthFiveCurrentTwo", 1, {0, 1, 5, 1, 2, 0}, {{W, 0}, {W, 1}, {W, 2}}},
        WriterCase{"wrappedDepthThreeCurrentOne", 1, {0, 1, 3, 1, 1, 1}, {{W, M - 1}, {W, M}, {W, 1}}},
        WriterCase{"unprotectedWriterSendsTheCurrentRevisionAndThePrevious", 1, {0, 0, 5, 1, 4, 0}, {{W, 3}, {W, 4}}},
        WriterCase{"threeSessionsOneRevision", 3, {1, 0, 0, 0, 0, 0}, {{W, 0}, {W + 256, 0}, {W + 512, 0}}},
        WriterCase{"twoSessionsTwoRevisions", 2, {0, 0, 0, 0, 1, 0}, {{W, 0}, {W + 256, 0}, {W, 1}, {W + 256, 1}}},
        WriterCase{"protectedWithoutHistoryChoosesNothing", 1, {0, 1, 0, 0, 3, 1}, {}}),
    [](const ::testing::TestParamInfo<WriterCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- A reader, and what is not sent ---- */

TEST_F(MatchTokensTest, aReaderSendsOneMessageToTheRemoteWritersBaseGuidAtTheCurrentRevision)
{
    PRESPsMatchTokenSend s = writerSend(2); /* the match is with the remote writer's session 2 */
    s.localGuid = guidOf(LOCAL, LOCAL_READER);
    // For a reader, sessions says which session of the remote writer is matched and is not a
    // count. The remote id is 0x202 + 512 = 0x402, and taking off 2 * 256 gives back the base id
    // 0x202 checked below.
    s.remoteGuid = guidOf(PEER, 0x202 + 512);
    s.revisions.sameVendor = 0;
    // An unprotected writer at revision 6 would also send revision 5. The reader sends one message
    // at 6 alone, which the single write and the recorded fill value confirm.
    s.revisions.currentRevision = 6;
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    ASSERT_EQ(send(s, &match), 1) << logtest::allLogged();
    ASSERT_EQ(channel_.writes.size(), 1u);
    EXPECT_EQ(channel_.writes[0].kind, PRES_PS_CRYPTO_TOKENS_READER_MESSAGE);
    ASSERT_EQ(standIn_.count("fillEndpointCryptoTokensMessage"), 1);
    EXPECT_EQ(standIn_.calls.back().guid.objectId, 0x202u) << "the base GUID";
    EXPECT_EQ(standIn_.calls.back().value, 6);
    EXPECT_EQ(match._pendingSentKeyMaterialInfo, 1);
    EXPECT_EQ(match.cryptoTokenMessage, &channel_.samples[0]) << "the message sent stays with the match";

    /* The same vendor gets revision 0. */
    PRESPsServiceMatchingRW second;
    memset(&second, 0, sizeof(second));
    s.revisions.sameVendor = 1;
    s.remoteGuid = guidOf(PEER, 0x302);
    // The first match's entry is still pending, so the second match needs a reference of its own
    // to be told apart in the list.
    matchRef_.slot = 4;
    ASSERT_EQ(send(s, &second), 1);
    EXPECT_EQ(standIn_.calls.back().value, 0);
    // Each match owns the message it holds until it is given back, so the live count reaches zero
    // after both returns and not after the first.
    PRESPsService_returnMatchCryptoTokenMessage(service_, LOCAL_READER, &match, worker_);
    PRESPsService_returnMatchCryptoTokenMessage(service_, LOCAL_READER, &second, worker_);
    EXPECT_EQ(channel_.live, 0);
}

// Having nothing to send counts as success: all three sends return 1 and leave the match
// untouched, without a message or a pending entry. A caller must not read a result of 1 as proof
// that an acknowledgement is to come.
TEST_F(MatchTokensTest, nothingIsSentWithoutLocalHandleNorByTheSecureVolatileEndpoints)
{
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    PRESPsMatchTokenSend s = writerSend(1);
    s.localCryptoHandle = nullptr;
    EXPECT_EQ(send(s, &match), 1);
    s = writerSend(1);
    // These two ids are the DDS Security built-in volatile message writer and reader, the
    // endpoints that carry crypto tokens between participants. They cannot wait for tokens that
    // would have to travel over themselves.
    s.localGuid.objectId = 0xFF0202C3u;
    EXPECT_EQ(send(s, &match), 1);
    s.localGuid.objectId = 0xFF0202C4u;
    EXPECT_EQ(send(s, &match), 1);
    EXPECT_TRUE(channel_.writes.empty());
    EXPECT_EQ(match._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(match.cryptoTokenMessage, nullptr);
    EXPECT_EQ(listed(), 0);
}

/* ---- Failures ---- */

TEST_F(MatchTokensTest, aFailedWriteLeavesNoMessageAndNoPendingEntry)
{
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    PRESPsMatchTokenSend s = writerSend(3);
    // With three sessions, write 0 succeeds, write 1 fails and the third is not tried. Messages
    // already written cannot be called back, so one stays recorded.
    channel_.failWriteAt = 1;
    EXPECT_EQ(send(s, &match), 0);
    EXPECT_EQ(channel_.writes.size(), 1u) << "what was written stays written";
    EXPECT_TRUE(logtest::logged("failed to send its crypto tokens"));
    // The message taken for the send goes back to the channel and the pointer on the match is
    // cleared. The match is left as it was before the call, which lets the next two failures reuse
    // it without clearing it.
    EXPECT_EQ(match.cryptoTokenMessage, nullptr);
    EXPECT_EQ(channel_.live, 0);
    EXPECT_EQ(match._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(listed(), 0);

    /* A refused token fill, and no message to be had, end the same way. */
    channel_.failWriteAt = -1;
    // A result of 0 for this slot makes the interceptor refuse the fill. The entry is cleared
    // again before the next step, so that the last failure comes from the channel having no
    // message and not from the fill.
    standIn_.results["fillEndpointCryptoTokensMessage"] = 0;
    EXPECT_EQ(send(s, &match), 0);
    EXPECT_TRUE(logtest::logged("Crypto token for sending from local"));
    standIn_.results.clear();
    channel_.failGet = true;
    EXPECT_EQ(send(s, &match), 0);
    EXPECT_EQ(channel_.live, 0);
    EXPECT_EQ(listed(), 0);
}

// A pending entry is told apart by its match reference and message number together. The second
// send repeats both, so its entry cannot be added and the whole send fails, although its message
// was already written.
TEST_F(MatchTokensTest, theSameEntryListedTwiceFailsTheSecondSend)
{
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    PRESPsMatchTokenSend s = writerSend(1);
    ASSERT_EQ(send(s, &match), 1);
    channel_.nextSn = 100; /* the next message gets the same number */
    // A separate record keeps the first match's message reachable for the return below. The live
    // count of 0 at the end then shows that the failed send had given back its own message.
    PRESPsServiceMatchingRW again;
    memset(&again, 0, sizeof(again));
    EXPECT_EQ(send(s, &again), 0);
    EXPECT_TRUE(logtest::logged("to \"PendingMatch\" table."));
    EXPECT_EQ(again.cryptoTokenMessage, nullptr);
    EXPECT_EQ(listed(), 1);
    PRESPsService_returnMatchCryptoTokenMessage(service_, LOCAL_WRITER, &match, worker_);
    EXPECT_EQ(channel_.live, 0);
}

// The token message belongs to the match, so taking down the match's security has to return it.
// The live count going from 1 to 0 shows that it goes back to the channel and is not merely
// dropped from the record.
TEST_F(MatchTokensTest, removingTheMatchSecurityGivesTheMessageBack)
{
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    ASSERT_EQ(send(writerSend(1), &match), 1);
    ASSERT_EQ(channel_.live, 1);
    // A match key is the remote endpoint's full GUID followed by the local endpoint's object id.
    // The GUID has to agree with the one in writerSend, since both describe the same match.
    const PRESPsServiceMatchingKey key = {guidOf(PEER, 0x107), LOCAL_WRITER};
    EXPECT_EQ(PRESPsService_removeMatchSecurity(service_, &key, &match, 1, 1, worker_), 1);
    EXPECT_EQ(match.cryptoTokenMessage, nullptr);
    EXPECT_EQ(channel_.live, 0);
}

// A missing channel makes the send fail with 0, unlike a missing local handle, which is a quiet
// success. With the channel back and the interceptor gone, the step that fills and writes one
// message fails too, and the channel sees no write.
TEST_F(MatchTokensTest, withoutChannelOrInterceptorNothingIsWritten)
{
    PRESPsServiceMatchingRW match;
    memset(&match, 0, sizeof(match));
    PRESPsService_setCryptoTokenChannel(service_, nullptr);
    EXPECT_EQ(send(writerSend(1), &match), 0);
    PRESPsService_setCryptoTokenChannel(service_, &channel_.table);
    service_->core.interceptor = nullptr;
    VRAKSequenceNumber sn = {0, 0};
    const MIGRtpsGuid l = guidOf(LOCAL, LOCAL_WRITER), r = guidOf(PEER, 0x107);
    // This message belongs to the test and does not come from the channel, so there is nothing to
    // give back after the call.
    pssecurity::TokenMessage m{};
    EXPECT_EQ(
        PRESPsService_assertAndWriteEndpointInterceptorState(service_, &sn, &m, nullptr, nullptr, &l, &r, 0, worker_),
        0);
    EXPECT_TRUE(channel_.writes.empty());
    EXPECT_EQ(listed(), 0);
}

/* ---- Revised tokens for a remote participant of another vendor ---- */

/* A local writer row and writer matches in the service's tables, as the
 * revised-state send walks them. */
class RevisedStateTest : public MatchTokensTest {
protected:
    // The rows are removed while the channel is still attached, because the messages held by the
    // matches go back through it. Detaching first, as the base TearDown does, would leave the live
    // count above zero.
    void TearDown() override
    {
        if (service_ != nullptr) {
            // Matches go before the writer, since their rows hold a weak reference to the writer's
            // row.
            for (const PRESPsServiceMatchingKey &key : matches_) {
                removeKeyed(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, &key);
            }
            if (writerAdded_) removeKeyed(PRES_PS_SERVICE_TABLE_WRITER, &writerKey_);
        }
        EXPECT_EQ(channel_.live, 0) << "every held message given back";
        MatchTokensTest::TearDown();
    }

    // Removes one row through a cursor of the worker: lock the table, go to the key, remove the
    // record. The conditions are chained with &&, so a key that is not found stops before the
    // removal and fails the expectation.
    template <typename Key>
    void removeKeyed(int32_t table, const Key *key)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, key) &&
                    VRAKCursor_removeRecord(cursor, nullptr, nullptr));
        VRAKCursor_finish(cursor);
        // The cleanup rounds come after the cursor is finished. TearDown's check of the live count
        // relies on a removed match having let go of its message by then.
        for (int i = 0; i < 4; ++i) cleanup();
    }

    // Adds a row and returns its weak reference. gtest's ASSERT macros need a void function, so
    // this one uses EXPECT and guards the area pointer itself. The read-write area is closed
    // before the cursor, and just when it was obtained.
    template <typename Key, typename RO, typename RW>
    VRAKWeakReference addRow(int32_t table, const Key &key, const RO &ro, const RW &rw)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        VRAKWeakReference ref{};
        int32_t existed = 0;
        auto *area = static_cast<RW *>(
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, &ref, &key, &ro, nullptr));
        EXPECT_NE(area, nullptr);
        if (area != nullptr) {
            *area = rw;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return ref;
    }

    /* The local writer with sessions sessions and crypto handle handle. */
    void addWriter(int32_t sessions, void *handle)
    {
        // The table row points at writer_, a member of the fixture, so the row must be removed
        // before the fixture goes away. A null handle gives a writer that has no tokens to send.
        memset(&writer_, 0, sizeof(writer_));
        writer_.guid = guidOf(LOCAL, LOCAL_WRITER);
        writer_.cryptoHandle = handle;
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.guid = writer_.guid;
        PRESPsServiceWriterRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.entity = &writer_;
        // The code under test reads this count as the writer's number of sessions, so 3 leads to
        // messages for 0x502, 0x602 and 0x702.
        rw.commendWriterRefCount = sessions;
        // The matches copy this reference, so addWriter has to run before addMatch. Otherwise
        // their localEndpointRef would be all zero and lead to no writer.
        writerRef_ = addRow(PRES_PS_SERVICE_TABLE_WRITER, writerKey_, ro, rw);
        writerAdded_ = true;
    }

    /* A match of the writer with remote, holding a message when held. */
    void addMatch(const MIGRtpsGuid &remote, bool held)
    {
        const PRESPsServiceMatchingKey key = {remote, LOCAL_WRITER};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.localEndpointRef = writerRef_;
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        rw._isCompatible = 1;
        // Marks the match as waiting for an acknowledgement, but adds nothing to the service's
        // pending list. listed() is therefore not changed by adding matches.
        rw._pendingSentKeyMaterialInfo = 1;
        // The held message is taken from the channel itself and so counts in taken and live. Tests
        // have to include it: one held match means taken is already 1 before anything is sent.
        if (held)
            rw.cryptoTokenMessage = channel_.table.getSample(&channel_, PRES_PS_CRYPTO_TOKENS_WRITER_MESSAGE, worker_);
        (void)addRow(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, key, ro, rw);
        matches_.push_back(key);
    }

    PRESPsWriter writer_{};
    PRESPsServiceWriterKey writerKey_ = {0x0103, LOCAL_WRITER};
    VRAKWeakReference writerRef_{};
    bool writerAdded_ = false;
    std::vector<PRESPsServiceMatchingKey> matches_;
};

// A revised send covers the current revision alone, once per session, where a new match may also
// get older ones. The participant then stores the last message's number plus one: for a last
// message 102 that is 103, the lowest first unacknowledged number that shows 102 has arrived.
TEST_F(RevisedStateTest, aWriterOfThreeSessionsSendsThreeMessagesAtTheCurrentRevision)
{
    const MIGRtpsGuidPrefix OTHER = {0x77, 0x88, 0x99};
    addWriter(3, reinterpret_cast<void *>(uintptr_t{7}));
    addMatch(guidOf(PEER, 0x107), true);
    addMatch(guidOf(OTHER, 0x107), true); /* another participant: untouched */
    participant_->latestCreatedKeyRevision = 5;
    // Taken before the send, to show that revised tokens are tracked by the participant's required
    // number and not by new entries in the match list.
    const int32_t pendingBefore = listed();
    /* As the participant's key revision reaches it: through the table. */
    ASSERT_NE(participant_->service, nullptr);
    ASSERT_EQ(participant_->service->sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(service_, &PEER, worker_),
              1)
        << logtest::allLogged();
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {LOCAL_WRITER, 5}, {LOCAL_WRITER + 256, 5}, {LOCAL_WRITER + 512, 5}};
    EXPECT_EQ(fills(), expected);
    ASSERT_EQ(channel_.writes.size(), 3u);
    for (const Channel::Write &w : channel_.writes) EXPECT_EQ(w.destinationHost, PEER.hostId);
    /* The revision waits for the last message's acknowledgement. */
    EXPECT_EQ(participant_->requiredKeyRevision[1], channel_.writes.back().sn + 1);
    EXPECT_EQ(listed(), pendingBefore) << "pending entries untouched";
    EXPECT_EQ(channel_.taken, 3) << "two held messages and one fresh one";
    // The peer's match gave its held message back after the send and took a fresh one, and the
    // other participant's match kept its own. Three taken and one returned leave two live.
    EXPECT_EQ(channel_.live, 2);
    // These participant fields were written directly by the test, or by the send it started, so
    // they are set back to zero before the fixture is taken down.
    participant_->latestCreatedKeyRevision = 0;
    participant_->requiredKeyRevision[0] = participant_->requiredKeyRevision[1] = 0;
}

TEST_F(RevisedStateTest, aWriterWithoutCryptoHandleOrAMatchWithoutMessageSendsNothing)
{
    // The match does hold a message here, so the missing crypto handle alone stops the send. It
    // still returns 1, as nothing to send is not an error.
    addWriter(1, nullptr);
    addMatch(guidOf(PEER, 0x107), true);
    ASSERT_EQ(PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(service_, &PEER, worker_), 1);
    EXPECT_TRUE(channel_.writes.empty());
    EXPECT_EQ(channel_.taken, 1) << "the held message is kept";
}

/* A match that holds no message (its tokens never went out) has nothing
 * to revise: no null message is handed back, none is taken, nothing
 * written. */
TEST_F(RevisedStateTest, aMatchWithoutMessageOfAWriterWithHandleSendsNothing)
{
    // The reverse of the previous case: the handle is there but the match has no message. taken
    // stays 0, so no message was fetched to make up for the missing one.
    addWriter(2, reinterpret_cast<void *>(uintptr_t{7}));
    addMatch(guidOf(PEER, 0x107), false);
    ASSERT_EQ(PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(service_, &PEER, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(channel_.writes.empty());
    EXPECT_EQ(channel_.taken, 0);
    EXPECT_EQ(channel_.live, 0) << "nothing handed back";
}

TEST_F(RevisedStateTest, aFailedWriteEndsTheSendWithFalse)
{
    // The first session's message goes out and the second one fails. The result is 0, and TearDown
    // still expects the live count to return to zero, so the failure must not lose the match's
    // message.
    addWriter(2, reinterpret_cast<void *>(uintptr_t{7}));
    addMatch(guidOf(PEER, 0x107), true);
    channel_.failWriteAt = 1;
    EXPECT_EQ(PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(service_, &PEER, worker_), 0);
    EXPECT_EQ(channel_.writes.size(), 1u) << "what was sent stays sent";
    EXPECT_TRUE(logtest::logged("crypto tokens to remote"));
    participant_->requiredKeyRevision[0] = participant_->requiredKeyRevision[1] = 0;
}

/* ---- Acknowledgements of the secure volatile writer ---- */

TEST_F(MatchTokensTest, theSecureVolatileWritersAcknowledgementsPostTheirEvents)
{
    // The number handed over is the first one not yet acknowledged, so 12 stands for everything up
    // to 11. All the calls below return 1, including those that post no event.
    const VRAKSequenceNumber sn = {0, 12};
    const MIGRtpsGuid reader = guidOf(PEER, 0xFF0202C4u);
    /* Another writer: nothing. */
    EXPECT_EQ(
        PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(service_, LOCAL_WRITER, &reader, 1, &sn, worker_), 1);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_SECURE_VOLATILE_ACK_RECORD), 0u);
    /* One remote reader: that participant's acknowledgement. */
    EXPECT_EQ(
        PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(service_, 0xFF0202C3u, &reader, 1, &sn, worker_), 1);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_SECURE_VOLATILE_ACK_RECORD), 1u);
    /* The writer as a whole: the key-revision event only while key
     * revisions are in use. */
    EXPECT_EQ(
        PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(service_, 0xFF0202C3u, nullptr, 0, &sn, worker_), 1);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_KEY_REVISION_ACK_RECORD), 0u);
    // This depth is the one thing changed between the two calls for the writer as a whole. At 0 no
    // key-revision event is posted, at 2 there is one.
    participant_->keyRevisionMaxHistoryDepth = 2;
    EXPECT_EQ(
        PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(service_, 0xFF0202C3u, nullptr, 0, &sn, worker_), 1);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_KEY_REVISION_ACK_RECORD), 1u);
    participant_->keyRevisionMaxHistoryDepth = 0;
}

TEST_F(MatchTokensTest, theLatestKeyRevisionIsActivatedOnceItsMessageIsAcknowledged)
{
    securitysuite::StandIn suite;
    securityplugin::StandIn plugin;
    plugin.attach(&suite.suite);
    // The replacement points into suite, which is a local of this test. The participant's own
    // block must be put back before the test returns, or it would keep pointers to a destroyed
    // object.
    const PRESParticipantSecurity saved = participant_->security;
    participant_->security = suite.block();
    /* Revision 2 went out in message 10: covered by a first unacknowledged
     * number of 11. */
    participant_->latestCreatedKeyRevision = 2;
    participant_->latestActivatedKeyRevision = 1;
    const VRAKSequenceNumber message = {0, 10};
    PRESParticipant_setKeyRevisionMessageSn(participant_, &message);
    // A first unacknowledged number of 10 means that message 10 itself is still open, so revision
    // 2 stays inactive. At 11 it is covered and gets activated. At 14 nothing more happens, as the
    // latest activated revision has already caught up with the latest created one.
    const VRAKSequenceNumber notYet = {0, 10}, covered = {0, 11}, later = {0, 14};
    EXPECT_EQ(PRESPsService_onKeyRevisionSamplesAcknowledged(service_, &notYet, worker_), 1);
    EXPECT_EQ(participant_->latestActivatedKeyRevision, 1u);
    EXPECT_EQ(plugin.count("activateLocalKeyRevision"), 0);
    (void)PRESPsService_onKeyRevisionSamplesAcknowledged(service_, &covered, worker_);
    (void)PRESPsService_onKeyRevisionSamplesAcknowledged(service_, &later, worker_);
    EXPECT_EQ(participant_->latestActivatedKeyRevision, 2u);
    EXPECT_EQ(plugin.count("activateLocalKeyRevision"), 1) << "once";
    participant_->security = saved;
    participant_->requiredKeyRevision[0] = participant_->requiredKeyRevision[1] = 0;
}

/* ---- Asserting a match's security ---- */

/* A local writer (its row area as the assertion reads it) with a crypto
 * handle, and the match it asserts. */
class AssertMatchSecurityTest : public MatchTokensTest {
protected:
    // The writer row here stands alone and is in no table, because the assertion receives its
    // address directly. It describes a writer of one session with a handle, and cases that need
    // something else change it after SetUp.
    void SetUp() override
    {
        MatchTokensTest::SetUp();
        memset(writerRow_.get(), 0, sizeof(*writerRow_));
        memset(&writer_, 0, sizeof(writer_));
        writer_.cryptoHandle = reinterpret_cast<void *>(uintptr_t{7});
        writerRow_->entity = &writer_;
        writerRow_->commendWriterRefCount = 1;
        memset(&match_, 0, sizeof(match_));
    }
    int32_t assertMatch(const MIGRtpsGuid &remote, uint32_t local, int32_t requiresRemote)
    {
        // The key is kept in a member because it is used after this call returns: the session
        // check in the first test points to it as well.
        key_ = {remote, local};
        return PRESPsService_assertMatchSecurity(nullptr, service_, writerRow_.get(), nullptr, requiresRemote, 1, &key_,
                                                 0, &match_, &matchRef_, worker_);
    }
    // Builds a GUID with the participant's own prefix, which makes the match an internal one. Such
    // a match sends no tokens and counts the remote key material as received at once.
    MIGRtpsGuid own(uint32_t objectId) const
    {
        const MIGRtpsGuid &p = service_->core.participant->guid;
        return MIGRtpsGuid{p.hostId, p.appId, p.instanceId, objectId};
    }

    std::unique_ptr<PRESPsServiceWriterRW> writerRow_ = std::make_unique<PRESPsServiceWriterRW>();
    PRESPsWriter writer_{};
    PRESPsServiceMatchingKey key_{};
    PRESPsServiceMatchingRW match_{};
};

TEST_F(AssertMatchSecurityTest, aRemoteMatchSendsTheLocalTokensAndWaitsForTheirAcknowledgement)
{
    // The remote side asks for protection, so the match starts with two separate waits: the
    // acknowledgement of the tokens sent, and the arrival of the remote side's tokens.
    ASSERT_EQ(assertMatch(guidOf(PEER, 0x107), LOCAL_WRITER, 1), 1) << logtest::allLogged();
    ASSERT_EQ(channel_.writes.size(), 1u);
    EXPECT_EQ(channel_.writes[0].kind, PRES_PS_CRYPTO_TOKENS_WRITER_MESSAGE);
    EXPECT_EQ(match_._pendingSentKeyMaterialInfo, 1);
    EXPECT_EQ(match_._requiresRemoteKeyMaterial, 1);
    EXPECT_EQ(match_._receivedKeyMaterial, 0);
    EXPECT_NE(match_.cryptoTokenMessage, nullptr);
    EXPECT_EQ(listed(), 1);
    /* The session step holds the match until both waits are over. */
    PRESPsSessionCheck check;
    memset(&check, 0, sizeof(check));
    PRESPsServiceRemoteEndpointRO remote;
    memset(&remote, 0, sizeof(remote));
    check.remoteRO = &remote;
    check.key = &key_;
    check.typeMatchState = PRES_PS_TYPE_MATCH;
    check.localRW = writerRow_.get();
    // The check gets the real assertion function, so it would be able to send the tokens again.
    // The write count staying at 1 shows that it does not do so for a match already set up.
    check.assertMatchSecurity = PRESPsService_assertMatchSecurity;
    int32_t created = 0;
    EXPECT_EQ(PRESPsService_checkSessionCompatibility(service_, &created, nullptr, &match_, &check, worker_),
              PRES_PS_MATCH_CHECK_NOT_A_MATCH);
    EXPECT_EQ(channel_.writes.size(), 1u) << "a re-evaluation sends no tokens again";
    // Ends both waits by hand, in place of the acknowledgement and the remote tokens. With the
    // pending flag at 0 and the received flag at 1, the same check turns from not a match to
    // compatible.
    match_._pendingSentKeyMaterialInfo = 0;
    match_._receivedKeyMaterial = 1;
    EXPECT_EQ(PRESPsService_checkSessionCompatibility(service_, &created, nullptr, &match_, &check, worker_),
              PRES_PS_MATCH_CHECK_COMPATIBLE);
    PRESPsService_returnMatchCryptoTokenMessage(service_, LOCAL_WRITER, &match_, worker_);
}

/* What each kind of match does: (remote, local object id, local handle,
 * remote protection) -> tokens written, pending, flags. */
struct AssertCase {
    const char *name;
    bool ownParticipant;
    uint32_t local;
    bool localHandle;
    int32_t requiresRemote;
    size_t writes;
    int32_t pending, needsRemote, received;
};

class AssertMatchSecurityCases : public AssertMatchSecurityTest, public ::testing::WithParamInterface<AssertCase> {};

TEST_P(AssertMatchSecurityCases, setsUpTheMatchAsItsKindAsks)
{
    const AssertCase &c = GetParam();
    if (!c.localHandle) writer_.cryptoHandle = nullptr;
    const MIGRtpsGuid remote = c.ownParticipant ? own(0x107) : guidOf(PEER, 0x107);
    ASSERT_EQ(assertMatch(remote, c.local, c.requiresRemote), 1) << logtest::allLogged();
    EXPECT_EQ(channel_.writes.size(), c.writes);
    EXPECT_EQ(match_._pendingSentKeyMaterialInfo, c.pending);
    EXPECT_EQ(match_._requiresRemoteKeyMaterial, c.needsRemote);
    EXPECT_EQ(match_._receivedKeyMaterial, c.received);
    EXPECT_EQ(listed(), c.pending);
    PRESPsService_returnMatchCryptoTokenMessage(service_, c.local, &match_, worker_);
}

// The own participant needs key material but has it at once, so it waits for nothing. The secure
// volatile writer has neither wait, even though the remote asks for protection. Without a local
// handle nothing is sent, yet the match still waits for the remote tokens. With an unprotected
// remote the local tokens are sent and their acknowledgement awaited, but no remote material is
// needed.
INSTANTIATE_TEST_SUITE_P(Kinds, AssertMatchSecurityCases,
                         ::testing::Values(AssertCase{"OwnParticipant", true, LOCAL_WRITER, true, 1, 0, 0, 1, 1},
                                           AssertCase{"SecureVolatileWriter", false, PRES_PS_SECURE_VOLATILE_WRITER_OID,
                                                      true, 1, 0, 0, 0, 0},
                                           AssertCase{"NoLocalHandle", false, LOCAL_WRITER, false, 1, 0, 0, 1, 0},
                                           AssertCase{"UnprotectedRemote", false, LOCAL_WRITER, true, 0, 1, 1, 0, 0}),
                         [](const ::testing::TestParamInfo<AssertCase> &i) { return std::string(i.param.name); });

TEST_F(AssertMatchSecurityTest, aFailedSendLeavesNothingBehindAndWithoutInterceptorNothingHappens)
{
    // Index 0 fails the very first write, so nothing at all goes out and the assertion has to undo
    // the whole setup.
    channel_.failWriteAt = 0;
    EXPECT_EQ(assertMatch(guidOf(PEER, 0x107), LOCAL_WRITER, 0), 0);
    EXPECT_TRUE(logtest::logged("FAILED TO SEND")) << logtest::allLogged();
    EXPECT_EQ(match_.cryptoTokenMessage, nullptr);
    EXPECT_EQ(match_._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(channel_.live, 0);

    service_->core.interceptor = nullptr;
    // Writes are allowed again, so the missing interceptor is the one reason that nothing is
    // written. The assertion returns 1 and does not even mark the match as needing remote key
    // material, although the caller asked for it.
    channel_.failWriteAt = -1;
    memset(&match_, 0, sizeof(match_));
    EXPECT_EQ(assertMatch(guidOf(PEER, 0x107), LOCAL_WRITER, 1), 1);
    EXPECT_TRUE(channel_.writes.empty());
    EXPECT_EQ(match_._requiresRemoteKeyMaterial, 0);
}

TEST_F(AssertMatchSecurityTest, aReadersSessionWaitsForItsTokensToTheRemoteWritersBaseGuid)
{
    auto readerRow = std::make_unique<PRESPsServiceReaderRW>();
    memset(readerRow.get(), 0, sizeof(*readerRow));
    PRESPsReader reader;
    memset(&reader, 0, sizeof(reader));
    reader.cryptoHandle = reinterpret_cast<void *>(uintptr_t{8});
    readerRow->entity = &reader;
    PRESPsServiceRemoteEndpointRO remote;
    memset(&remote, 0, sizeof(remote));
    remote.securityProtectionInfo.bitmask = 0x80000010u; /* payload protected */
    // Set beforehand so that the types do match. The check's answer of not a match then comes from
    // the outstanding key material alone.
    match_.typeMatchState = PRES_PS_TYPE_MATCH;
    // The remote id is 0x102 + 256 = 0x202, and the session index 1 is also passed to the call.
    // Taking off 1 * 256 gives the base id 0x102 that the tokens must be addressed to.
    const PRESPsServiceMatchingKey key = {guidOf(PEER, 0x102 + 256), LOCAL_READER}; /* session 1 */
    EXPECT_EQ(PRESPsService_checkReaderMatchSession(service_, readerRow.get(), &remote, &key, 1, &match_, &matchRef_,
                                                    worker_),
              PRES_PS_MATCH_CHECK_NOT_A_MATCH)
        << logtest::allLogged();
    ASSERT_EQ(channel_.writes.size(), 1u);
    EXPECT_EQ(channel_.writes[0].kind, PRES_PS_CRYPTO_TOKENS_READER_MESSAGE);
    EXPECT_EQ(match_._requiresRemoteKeyMaterial, 1) << "the remote writer protects its payload";
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{LOCAL_READER, 0}};
    EXPECT_EQ(fills(), expected);
    // The loop keeps the result of the last fill, which is enough because the expectation above
    // allows exactly one.
    bool baseGuid = false;
    for (const pssecurity::Call &c : standIn_.calls)
        if (c.slot == "fillEndpointCryptoTokensMessage") baseGuid = c.guid.objectId == 0x102;
    EXPECT_TRUE(baseGuid) << "addressed to the remote writer's base GUID";
    PRESPsService_returnMatchCryptoTokenMessage(service_, LOCAL_READER, &match_, worker_);
}

/* ---- The handle states of a writer of several sessions ---- */

/* A writer of three sessions, enabled with its own pool of handle states,
 * in a participant with plug-ins whose own pool is a small one; matched to
 * many readers of its own participant (registered with the participant's
 * handles, no record of a remote participant needed). */
class SessionPoolTest : public AssertMatchSecurityTest {
protected:
    static constexpr int32_t SESSIONS = 3;
    // Far more than the two buffers of the participant's replacement pool, so a writer that
    // wrongly drew on that pool would fail at the third reader.
    static constexpr int READERS = 12;

    void SetUp() override
    {
        AssertMatchSecurityTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so this one has to
        // check for it before it goes on.
        if (HasFatalFailure()) return;
        plugin_.attach(&suite_.suite);
        savedSecurity_ = participant_->security;
        participant_->security = suite_.block();
        /* Two buffers at most: a writer drawing on it runs dry at once. */
        VRAKFastBufferPoolProperty growth = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        growth.growth = {1, 2, 1};
        savedPool_ = participant_->interceptorStatePool;
        // The buffers are sized for two pairs, which is what one session needs by the rule of one
        // pair per session plus one. The four pairs of a writer of three sessions would not fit.
        participant_->interceptorStatePool =
            VRAKFastBufferPool_newWithParams(PRES_INTERCEPTOR_HANDLE_STATE_SIZE(2), 8, nullptr, nullptr, nullptr,
                                             nullptr, &growth, "test participant states", 0);
        ASSERT_NE(participant_->interceptorStatePool, nullptr);
        memset(&enabled_, 0, sizeof(enabled_));
        enabled_.sessionCount = SESSIONS;
        enabled_.handleStatePool = PRESInterceptorHandleStatePool_new(SESSIONS);
        ASSERT_NE(enabled_.handleStatePool, nullptr);
        writerRow_->enabledWriter = &enabled_;
        writerRow_->commendWriterRefCount = SESSIONS;
    }

    // Order matters here. The match states go back first, while the interceptor and both pools
    // still exist. Then the pools go, and last the participant gets its saved pool and security
    // block back, since the replacements belong to this fixture.
    void TearDown() override
    {
        for (PRESPsServiceMatchingRW &m : matches_) {
            PRESPsServiceMatchingKey key = {own(0x107), LOCAL_WRITER};
            PRESPsService_finalizeMatchSecurity(service_, &key, &m, worker_);
        }
        // Both tests release the writer's pool themselves and set this pointer to null, so the
        // pool is not released a second time here. It is non-null when SetUp created the pool but
        // the test stopped early.
        PRESInterceptorHandleStatePool_release(enabled_.handleStatePool);
        if (participant_ != nullptr) {
            if (participant_->interceptorStatePool != nullptr) {
                VRAKFastBufferPool_delete(participant_->interceptorStatePool);
            }
            participant_->interceptorStatePool = savedPool_;
            participant_->security = savedSecurity_;
        }
        AssertMatchSecurityTest::TearDown();
    }

    int32_t participantBuffersInUse()
    {
        VRAKFastBufferPoolInfo info{};
        VRAKFastBufferPool_getInfo(participant_->interceptorStatePool, &info);
        return info.buffersInUse;
    }

    securitysuite::StandIn suite_;
    securityplugin::StandIn plugin_;
    PRESParticipantSecurity savedSecurity_{};
    VRAKFastBufferPool *savedPool_ = nullptr;
    PRESPsWriterEnabledState enabled_{};
    std::vector<PRESPsServiceMatchingRW> matches_ = std::vector<PRESPsServiceMatchingRW>(READERS);
};

TEST_F(SessionPoolTest, aWriterOfSeveralSessionsTakesItsStatesFromItsOwnPool)
{
    for (int i = 0; i < READERS; ++i) {
        memset(&matches_[i], 0, sizeof(matches_[i]));
        // The readers get the object ids 0x107, 0x207 and so on up to 0xC07 for the twelfth, so
        // all the matches have different keys.
        key_ = {own(0x107 + 0x100u * (uint32_t)i), LOCAL_WRITER};
        ASSERT_EQ(PRESPsService_assertMatchSecurity(nullptr, service_, writerRow_.get(), nullptr, 0, 1, &key_, 0,
                                                    &matches_[i], &matchRef_, worker_),
                  1)
            << i << logtest::allLogged();
        const PRESInterceptorHandleState *state = matches_[i].securityMatchState;
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->ownPool, enabled_.handleStatePool);
        // Three sessions give four pairs. The loop below checks the first three, which must all
        // carry the same remote handle, because the reader is registered once for the whole
        // writer.
        EXPECT_EQ(state->pairCount, (uint32_t)SESSIONS + 1) << "a pair for every session";
        for (int32_t s = 0; s < SESSIONS; ++s)
            EXPECT_EQ(state->pairs[s].submessageNode.handle, state->remoteEndpointHandle);
    }
    EXPECT_EQ(PRESInterceptorHandleStatePool_getOutstanding(enabled_.handleStatePool), READERS);
    EXPECT_EQ(participantBuffersInUse(), 0) << "the participant's pool is not drawn on";

    /* The writer is released before its match records are freed: their
     * states still go back to the writer's pool. */
    PRESInterceptorHandleStatePool *writerPool = enabled_.handleStatePool;
    // All twelve states are still out when the pool is released, so it has to stay alive until the
    // last one returns. With the row's pointers cleared, a state can find its way back just
    // through its own ownPool.
    enabled_.handleStatePool = nullptr;
    writerRow_->enabledWriter = nullptr;
    PRESInterceptorHandleStatePool_release(writerPool);
    for (PRESPsServiceMatchingRW &m : matches_) {
        PRESPsServiceMatchingKey key = {own(0x107), LOCAL_WRITER};
        PRESPsService_finalizeMatchSecurity(service_, &key, &m, worker_);
        EXPECT_EQ(m.securityMatchState, nullptr);
    }
    // Twelve matches give twelve calls: the remote reader is unregistered once per match and not
    // once per session.
    EXPECT_EQ(standIn_.count("unregisterDataReader"), READERS);
}

TEST_F(SessionPoolTest, aOneSessionWriterAndAReaderUseTheParticipantsPool)
{
    // The pool from SetUp is given up before any state was taken from it. The writer then has one
    // session and no pool of its own.
    PRESInterceptorHandleStatePool_release(enabled_.handleStatePool);
    enabled_.handleStatePool = nullptr;
    enabled_.sessionCount = 1;
    writerRow_->commendWriterRefCount = 1;
    key_ = {own(0x107), LOCAL_WRITER};
    ASSERT_EQ(PRESPsService_assertMatchSecurity(nullptr, service_, writerRow_.get(), nullptr, 0, 1, &key_, 0,
                                                &matches_[0], &matchRef_, worker_),
              1)
        << logtest::allLogged();
    ASSERT_NE(matches_[0].securityMatchState, nullptr);
    // A null ownPool marks a state from the participant's pool. The count of buffers in use
    // confirms it: one match, one buffer.
    EXPECT_EQ(matches_[0].securityMatchState->ownPool, nullptr);
    EXPECT_EQ(participantBuffersInUse(), 1);
}

} // namespace

} // namespace ps_match_tokens_test
