/* Pending matches of early crypto tokens: per-record and per-participant
 * bounds, application in arrival order, failures that keep the record, and
 * every message given back on every exit. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/records/PsServiceSecurity.h"

namespace ps_pending_match_test {

namespace {

/* Messages are ints; copies are heap ints tracked until given back. */
struct Tokens {
    // Static, because the operations are plain functions and ignore their context argument. The
    // state therefore outlasts a test, and SetUp has to reset it.
    static std::vector<int *> live;
    static std::vector<int> applied;
    // Compared with the size of applied, so it counts from the last time that list was cleared,
    // not from the start of the test.
    static int refuseAt; /* 1-based application that is refused; 0: none */
    static bool refuseCopy;

    static void *copy(void *, int32_t, const void *message, VRAKWorker *) noexcept
    {
        if (refuseCopy) return nullptr;
        int *c = new int(*static_cast<const int *>(message));
        live.push_back(c);
        return c;
    }
    // An unknown pointer ends the function at the assertion, before the erase and the delete, so a
    // message given back twice is reported and not freed a second time.
    static void giveBack(void *, void *copy, VRAKWorker *) noexcept
    {
        auto it = std::find(live.begin(), live.end(), static_cast<int *>(copy));
        ASSERT_NE(it, live.end()) << "given back twice or never copied";
        live.erase(it);
        delete static_cast<int *>(copy);
    }
    static int32_t set(PRESParticipant *, void *, void *, const void *tokens, VRAKWorker *) noexcept
    {
        // Recorded before the refusal is decided, so applied lists attempts: with refuseAt = 2 it
        // holds {1, 2} although the second was turned down.
        applied.push_back(*static_cast<const int *>(tokens));
        return refuseAt != 0 && (int)applied.size() == refuseAt ? 0 : 1;
    }
    // Sorted, so that a test compares which messages are alive without depending on the order in
    // which they were copied.
    static std::vector<int> liveValues()
    {
        std::vector<int> v;
        for (int *p : live) v.push_back(*p);
        std::sort(v.begin(), v.end());
        return v;
    }
};
std::vector<int *> Tokens::live;
std::vector<int> Tokens::applied;
int Tokens::refuseAt = 0;
bool Tokens::refuseCopy = false;

const PRESPsServicePendingTokenOperations TOKEN_OPS = {Tokens::copy, Tokens::giveBack, nullptr};

// The low byte tells the kind, as in RTPS entity ids: 02 for a writer and 07 for a reader. The
// matching key carries no other sign of the direction, so a local reader has to be paired with a
// remote writer and the reverse.
const MIGRtpsGuid REMOTE_WRITER = {0x11, 0x22, 0x33, 0x00000102};
const MIGRtpsGuid REMOTE_READER = {0x11, 0x22, 0x33, 0x00000207};
const uint32_t LOCAL_READER = 0x00000407;
const uint32_t LOCAL_WRITER = 0x00000502;

class PendingMatchTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        Tokens::live.clear();
        Tokens::applied.clear();
        Tokens::refuseAt = 0;
        Tokens::refuseCopy = false;
        memset(&interceptor_, 0, sizeof(interceptor_));
        interceptor_.setRemoteWriterCryptoTokens = Tokens::set;
        interceptor_.setRemoteReaderCryptoTokens = Tokens::set;
    }

    void TearDown() override
    {
        // The interceptor is a member of this fixture, so the service is detached from it before
        // the base class tears the service down. The pointer is null if the start failed.
        if (service_ != nullptr) service_->core.interceptor = nullptr;
        RemoteEndpointTest::TearDown();
        // Checked after the base teardown, so messages still queued at the end of a test count as
        // given back only if the teardown returned them. Leftovers are then freed and forgotten,
        // which keeps one failure from spreading to the next test.
        EXPECT_TRUE(Tokens::live.empty()) << "every message is given back by the table's end";
        for (int *p : Tokens::live) delete p;
        Tokens::live.clear();
    }

    /* A service of a participant with security: the pending tables exist. */
    void startSecure()
    {
        ASSERT_TRUE(startSecureService()) << logtest::allLogged();
        for (const MIGRtpsGuidPrefix &prefix : REMOTE_PARTICIPANTS) ASSERT_TRUE(addRemoteParticipant(prefix));
        // Installed once the service is running. Both structures must outlast their use: the token
        // operations are a constant of the file, the interceptor is taken off in TearDown.
        service_->core.pendingTokenOperations = &TOKEN_OPS;
        service_->core.interceptor = &interceptor_;
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    }

    int32_t token(const MIGRtpsGuid &remote, uint32_t local, int value)
    {
        const PRESPsServiceMatchingKey key = {remote, local};
        // Passes the address of a parameter that is gone after the return, so the service has to
        // queue a copy. The result is 0 when that copy fails.
        return PRESPsService_assertPendingMatch(service_, &key, &value, worker_);
    }

    // Counts records, not tokens. Tokens for the same pair of endpoints share one record, so ten
    // of them still give 1. The side is that of the local endpoint.
    int32_t pendingRecords(bool writerSide)
    {
        return rowCount(writerSide ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING
                                   : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING);
    }

    int32_t apply(const MIGRtpsGuid &remote, uint32_t local, void *remoteHandle, PRESReturnCode_t *reason)
    {
        const PRESPsServiceMatchingKey key = {remote, local};
        // Just some address to serve as a handle, since Tokens::set ignores both handles. What
        // matters to the tests is whether remoteHandle is null.
        int localHandle = 0;
        return PRESPsService_removePendingMatch(service_, &key, &localHandle, remoteHandle, reason, worker_);
    }

    PRESPsServiceInterceptor interceptor_;
};

TEST_F(PendingMatchTest, aLocalReaderKeepsTheNewestNineTokensAndReportsTheDrop)
{
    startSecure();
    // One more than a record holds. The tenth token pushes out the first, yet the call still
    // succeeds, and the messages left are 2 to 10.
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(token(REMOTE_WRITER, LOCAL_READER, i), 1) << logtest::allLogged();
    EXPECT_EQ(Tokens::liveValues(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(logtest::logged("Oldest pending match CryptoToken node"));
    EXPECT_EQ(pendingRecords(false), 1);
}

TEST_F(PendingMatchTest, aLocalWriterKeepsOnlyTheNewestToken)
{
    startSecure();
    ASSERT_EQ(token(REMOTE_READER, LOCAL_WRITER, 1), 1);
    // Cleared after the first token, so the check below covers only the replacement. Here the
    // older token is given back without the log message that a local reader's overflow produces.
    logtest::clearCaptured();
    ASSERT_EQ(token(REMOTE_READER, LOCAL_WRITER, 2), 1);
    EXPECT_EQ(Tokens::liveValues(), std::vector<int>{2});
    EXPECT_FALSE(logtest::logged("Oldest pending match CryptoToken node"));
}

TEST_F(PendingMatchTest, queuedTokensAreAppliedInArrivalOrderWhenTheMatchIsSecured)
{
    startSecure();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int remoteHandle = 0;
    logtest::clearCaptured();
    // Nothing is queued yet. This is reported as 0 with PRES_RETURN_NOT_FOUND and nothing is
    // logged, so a caller can tell it from a failed application by the reason.
    EXPECT_EQ(apply(REMOTE_WRITER, LOCAL_READER, &remoteHandle, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(logtest::allLogged(), "");

    for (int i = 1; i <= 3; ++i) ASSERT_EQ(token(REMOTE_WRITER, LOCAL_READER, i), 1);
    /* The second is refused: the first was applied, all three stay. */
    Tokens::refuseAt = 2;
    // Application stops at the refusal, so the third token is not tried. The first one is not
    // taken off the record either, and the next attempt starts again from it.
    EXPECT_EQ(apply(REMOTE_WRITER, LOCAL_READER, &remoteHandle, &reason), 0);
    EXPECT_EQ(Tokens::applied, (std::vector<int>{1, 2}));
    EXPECT_EQ(Tokens::liveValues(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pendingRecords(false), 1);

    Tokens::refuseAt = 0;
    // Emptied so that the list shows the retry alone. It comes out as {1, 2, 3}, which means token
    // 1 is applied a second time.
    Tokens::applied.clear();
    EXPECT_EQ(apply(REMOTE_WRITER, LOCAL_READER, &remoteHandle, &reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(Tokens::applied, (std::vector<int>{1, 2, 3}));
    // The record count and the messages are checked after these cleanup passes, not straight after
    // the successful call.
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(pendingRecords(false), 0);
    EXPECT_TRUE(Tokens::live.empty());
}

TEST_F(PendingMatchTest, tokensForAMatchWithoutRemoteHandleAreDroppedAsIncompatible)
{
    startSecure();
    ASSERT_EQ(token(REMOTE_READER, LOCAL_WRITER, 5), 1);
    // Starts as OK, so the error below must come from the call. Without a remote handle the record
    // is dropped with its token, unlike a refused application, which keeps the record for another
    // try.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(apply(REMOTE_READER, LOCAL_WRITER, nullptr, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("are not compatible with local"));
    EXPECT_TRUE(Tokens::applied.empty());
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(pendingRecords(true), 0);
    EXPECT_TRUE(Tokens::live.empty());
}

TEST_F(PendingMatchTest, oneRemoteParticipantCannotHoldMorePendingMatchesThanItsBound)
{
    startSecure();
    const int32_t max = PRES_PS_PENDING_MATCHES_PER_PARTICIPANT_MAX;
    // Runs to max inclusive, which makes one record too many. Each token's value is its index, so
    // the missing value 0 identifies the oldest record as the one that went.
    for (int32_t i = 0; i <= max; ++i) {
        MIGRtpsGuid remote = REMOTE_WRITER;
        // Steps of 0x100 give every writer a new id while the low byte remains that of a writer.
        // The prefix is unchanged, so all of them count against the same participant.
        remote.objectId = 0x102u + 0x100u * (uint32_t)i;
        ASSERT_EQ(token(remote, LOCAL_READER, i), 1) << logtest::allLogged();
    }
    // A different prefix, hence a participant with its own count. Its record comes on top of the
    // max kept for the first one, which gives max + 1.
    const MIGRtpsGuid other = {0x99, 0x22, 0x33, 0x00000102};
    ASSERT_EQ(token(other, LOCAL_READER, 1000), 1);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(pendingRecords(false), max + 1) << "the bound's worth of one participant and the other one's";
    const std::vector<int> values = Tokens::liveValues();
    EXPECT_EQ(std::count(values.begin(), values.end(), 0), 0) << "the oldest record went";
    EXPECT_EQ(std::count(values.begin(), values.end(), max), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), 1000), 1);
}

TEST_F(PendingMatchTest, aFailedCopyKeepsAnEmptyNodeThatRemovalSkips)
{
    startSecure();
    ASSERT_EQ(token(REMOTE_WRITER, LOCAL_READER, 1), 1);
    Tokens::refuseCopy = true;
    // The call reports the failed copy, but the record keeps a node without a message. The removal
    // has to pass over it, because Tokens::set would read through a null pointer.
    EXPECT_EQ(token(REMOTE_WRITER, LOCAL_READER, 2), 0);
    Tokens::refuseCopy = false;
    int remoteHandle = 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // The empty node does not count as a failure: the call returns 1 with token 1 as the only
    // application.
    EXPECT_EQ(apply(REMOTE_WRITER, LOCAL_READER, &remoteHandle, &reason), 1);
    EXPECT_EQ(Tokens::applied, std::vector<int>{1});
}

TEST_F(PendingMatchTest, removingTheRemoteEndpointRemovesItsPendingMatchesOnly)
{
    startSecure();
    Writer w;
    ASSERT_EQ(assertEndpoint(REMOTE_WRITER, &w.p), 1) << logtest::allLogged();
    MIGRtpsGuid another = REMOTE_WRITER;
    // Same participant, different object id, so it shows that the removal goes by the full guid
    // and not by the prefix.
    another.objectId = 0x00000602;
    ASSERT_EQ(token(REMOTE_WRITER, LOCAL_READER, 1), 1);
    // A second local reader waiting for the same remote writer. Its record has to go too, so the
    // removal covers each local endpoint paired with the removed one.
    ASSERT_EQ(token(REMOTE_WRITER, 0x00000507, 2), 1);
    ASSERT_EQ(token(another, LOCAL_READER, 3), 1);
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &REMOTE_WRITER, worker_), 1)
        << logtest::allLogged();
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(pendingRecords(false), 1);
    EXPECT_EQ(Tokens::liveValues(), std::vector<int>{3});
}

/* An endpoint the permissions refuse: its early tokens go, it is ignored,
 * and its row leaves through the removal, whose event unlinks its matches. */
TEST_F(PendingMatchTest, aRefusedEndpointLosesItsPendingMatchesAndLeavesThroughTheRemoval)
{
    startSecure();
    // The callback is a lambda without captures, and a static variable is what it can still read.
    // The assignment after it matters when the test runs again in the same process, as the
    // initializer runs only once.
    static int32_t allow = 1;
    allow = 1;
    PRESPsServiceSecurityOperations ops{};
    ops.checkRemoteEndpoint = [](PRESParticipant *, int32_t *consistent, const MIGRtpsGuid *, const void *,
                                 VRAKWorker *) -> int32_t {
        *consistent = 1;
        return allow;
    };
    PRESPsService_setSecurityPlugins(service_, &ops, nullptr);
    Writer w;
    ASSERT_EQ(assertEndpoint(REMOTE_WRITER, &w.p), 1) << logtest::allLogged();
    MIGRtpsGuid another = REMOTE_WRITER;
    another.objectId = 0x00000602;
    ASSERT_EQ(token(REMOTE_WRITER, LOCAL_READER, 1), 1);
    ASSERT_EQ(token(another, LOCAL_READER, 2), 1);
    // A baseline, because the steps so far may have posted removals of their own. Only the
    // difference is checked.
    const size_t removalsBefore = postsTo(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD);

    allow = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The same endpoint is asserted again after the permission was withdrawn. Its row exists from
    // the first time, so the refusal has something to remove and posts one event.
    EXPECT_EQ(assertEndpoint(REMOTE_WRITER, &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(Tokens::liveValues(), std::vector<int>{2}) << "only the refused endpoint's tokens went";
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_REMOTE_WRITER), 0);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD), removalsBefore + 1)
        << "the removal event unlinks its matches";
    EXPECT_TRUE(PRESParticipant_isEndpointIgnored(participant_, &REMOTE_WRITER, worker_));

    /* A refused endpoint that never had a row is ignored all the same. */
    EXPECT_EQ(assertEndpoint(another, &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
    // Still one above the baseline: this endpoint had no row, so no removal event is posted for
    // it. Its early token goes all the same, and no message is left.
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD), removalsBefore + 1);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_TRUE(Tokens::liveValues().empty());
    // ops lives on this function's stack while the service goes on into TearDown, so the plugins
    // are taken off before the test returns.
    PRESPsService_setSecurityPlugins(service_, nullptr, nullptr);
}

} // namespace

} // namespace ps_pending_match_test
