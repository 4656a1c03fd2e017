/* Each remote participant's share of the remote endpoint tables: a
 * participant announcing endpoints without end fills its own share only,
 * another participant's endpoints are taken at once, refusals are counted
 * for the participant that sent them and logged at a bounded rate, a
 * refused endpoint takes nothing, and the share is free again when the
 * participant's endpoints go. */
#include <gtest/gtest.h>

#include <chrono>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsRemoteParticipantShare.h"

namespace ps_remote_participant_share_test {

namespace {

constexpr int32_t WRITERS = PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
constexpr int32_t READERS = PRES_PS_SERVICE_TABLE_REMOTE_READER;
constexpr int32_t SHARES = PRES_PS_SERVICE_TABLE_REMOTE_PARTICIPANT_SHARE;
constexpr int32_t LINK = PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD;

/* Two of the fixture's remote participants: one floods, one is honest. */
const MIGRtpsGuidPrefix FLOODER = {0x0A, 0x0B, 0x0C};
const MIGRtpsGuidPrefix HONEST = {0x11, 0x22, 0x33};

/* The k-th user endpoint of prefix: a keyed writer (kind 0x02) or reader
 * (kind 0x07). */
MIGRtpsGuid endpointOf(const MIGRtpsGuidPrefix &prefix, int32_t k, bool writer)
{
    // Index 0 gives 0x102 for a writer, index 1 gives 0x207 for a reader. Adding one keeps the
    // upper part from being zero, and the low byte keeps the two roles apart. Even index 9999
    // gives 0x271002, well inside 32 bits.
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId,
                       (uint32_t)(k + 1) * 0x100u + (writer ? 0x02u : 0x07u)};
}

class RemoteShareTest : public RemoteEndpointTest {
protected:
    // Reads a participant's share through the service. It expects success for a participant
    // without endpoints too, whose counts are then zero.
    PRESPsRemoteParticipantShare shareOf(const MIGRtpsGuidPrefix &prefix)
    {
        PRESPsRemoteParticipantShare s;
        // The bytes are set to 0xFF first, so a field the call leaves unwritten shows up as a
        // wrong count and not as a plausible zero.
        memset(&s, 0xFF, sizeof(s));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        EXPECT_EQ(PRESPsService_getRemoteParticipantShare(service_, &reason, &s, &prefix, worker_), 1);
        EXPECT_EQ(reason, PRES_RETURN_OK);
        return s;
    }

    /* Asserts count endpoints of prefix; the number taken. Every refusal
     * must say the limits refused it. */
    int32_t announce(const MIGRtpsGuidPrefix &prefix, int32_t first, int32_t count, bool writer)
    {
        // One announcement of each role serves all endpoints, since only the GUID differs between
        // them.
        Writer w;
        Reader r;
        int32_t taken = 0;
        for (int32_t k = first; k < first + count; ++k) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            // The parameter is handed over untyped, so it has to be chosen by the same flag that
            // gives the GUID its role.
            const void *parameter = writer ? (const void *)&w.p : (const void *)&r.p;
            if (assertEndpoint(endpointOf(prefix, k, writer), parameter, &reason) == 1) {
                ++taken;
            } else {
                EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES) << k << logtest::allLogged();
            }
        }
        return taken;
    }

    /* What the participant's endpoints leaving as a whole does (its lease
     * ran out, or it said goodbye). */
    void participantLeaves(const MIGRtpsGuidPrefix &prefix)
    {
        // An object id of zero makes the GUID a pattern for every endpoint with this prefix,
        // readers and writers alike.
        const MIGRtpsGuid pattern = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
        ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &pattern, 0, 0, worker_), 1)
            << logtest::allLogged();
        for (int i = 0; i < 4; ++i) cleanup();
    }
};

TEST_F(RemoteShareTest, aFloodingParticipantFillsItsShareOnlyAndAnotherParticipantsWriterIsTakenAtOnce)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const int32_t share = service_->core.property.remoteWriterShare;
    ASSERT_EQ(share, PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT);
    // If the share were as large as the table, one participant could fill it and the test below
    // would show nothing.
    ASSERT_LT(share, service_->core.property.remoteWriter.maximal) << "the default shares the table";
    logtest::clearCaptured();
    const auto began = std::chrono::steady_clock::now();
    const int32_t flood = 10000;
    // Of 10000 different writers exactly the share is taken. The helper checks each refusal for
    // its reason on the way.
    EXPECT_EQ(announce(FLOODER, 0, flood, true), share);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);

    /* The honest participant's writer is taken at once and linked. */
    recorder_.posts.clear();
    // The posts were cleared just before, so the single link event counted next belongs to this
    // writer.
    EXPECT_EQ(announce(HONEST, 0, 1, true), 1);
    EXPECT_EQ(postsTo(LINK), 1u);
    EXPECT_EQ(rowCount(WRITERS), share + 1);
    EXPECT_EQ(service_->core.remoteUserWriterCount, share + 1);

    const PRESPsRemoteParticipantShare flooder = shareOf(FLOODER);
    EXPECT_EQ(flooder.writerCount, share);
    EXPECT_EQ(flooder.writerShare, share);
    EXPECT_EQ(flooder.refusedWriterCount, (uint64_t)(flood - share));
    EXPECT_EQ(flooder.readerCount, 0);
    EXPECT_EQ(flooder.refusedReaderCount, 0u);
    const PRESPsRemoteParticipantShare honest = shareOf(HONEST);
    EXPECT_EQ(honest.writerCount, 1);
    EXPECT_EQ(honest.refusedWriterCount, 0u) << "refusals are the flooder's only";

    /* One warning line at most ten times a second, never an error line
     * per refused endpoint. */
    const int lines = logtest::countLogged("refused for its participant");
    EXPECT_GE(lines, 1);
    // The elapsed time is cut to whole seconds, so two more are allowed: 0 gives a bound of 20
    // lines, 3 gives 50. The bound grows with the duration and not with the thousands of refusals.
    EXPECT_LE(lines, 10 * ((int)seconds.count() + 2)) << lines << " lines in " << seconds.count() << " s";
    EXPECT_FALSE(logtest::logged("FAILED TO ASSERT | remote endpoint (GUID")) << "the refusal has its own line";
}

TEST_F(RemoteShareTest, aRefusedEndpointTakesNothing)
{
    // The share is set before the start, because the service takes its properties from the
    // description then.
    description_.property.remoteWriterShare = 2;
    ASSERT_TRUE(start()) << logtest::allLogged();
    // Two writers are taken and the third is refused before the baseline is read, so anything set
    // up once for the participant or its first refusal is already counted.
    ASSERT_EQ(announce(FLOODER, 0, 3, true), 2) << "the first refusal makes nothing the next ones need";
    for (int i = 0; i < 4; ++i) cleanup();
    const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
    const int32_t shareRows = rowCount(SHARES);
    EXPECT_EQ(announce(FLOODER, 3, 1000, true), 0);
    for (int i = 0; i < 4; ++i) cleanup();
    // A thousand refusals later the heap has the same number of blocks, so even one block kept per
    // refusal would be seen.
    EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), blocks) << "no buffer, row or topic-type use kept";
    EXPECT_EQ(rowCount(WRITERS), 2);
    EXPECT_EQ(rowCount(SHARES), shareRows);
    // One refusal came before the baseline and 1000 after it.
    EXPECT_EQ(shareOf(FLOODER).refusedWriterCount, 1001u);
}

/* The share of each role is its own: readers and writers, each with its
 * property. */
struct RoleCase {
    const char *name;
    bool writer;
};

// Runs the same scenario once with writers and once with readers as the limited role.
class RemoteShareRoleTest : public RemoteShareTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RemoteShareRoleTest, theShareOfTheRoleBoundsItsEndpointsAndIsFreeAgainWhenTheParticipantLeaves)
{
    const bool writer = GetParam().writer;
    // The role under test gets a share of 4 and the other one 1000, so a check that mixed up the
    // two properties would take all 50 endpoints.
    description_.property.remoteWriterShare = writer ? 4 : 1000;
    description_.property.remoteReaderShare = writer ? 1000 : 4;
    ASSERT_TRUE(start()) << logtest::allLogged();
    EXPECT_EQ(announce(FLOODER, 0, 50, writer), 4);
    EXPECT_EQ(announce(FLOODER, 100, 6, !writer), 6) << "the other role has its own share";
    EXPECT_EQ(announce(HONEST, 0, 4, writer), 4);
    PRESPsRemoteParticipantShare s = shareOf(FLOODER);
    EXPECT_EQ(writer ? s.writerCount : s.readerCount, 4);
    // 50 were announced and 4 taken, which leaves 46 refusals, all counted for the role that was
    // full.
    EXPECT_EQ(writer ? s.refusedWriterCount : s.refusedReaderCount, 46u);
    EXPECT_EQ(writer ? s.refusedReaderCount : s.refusedWriterCount, 0u);

    /* A known endpoint is refreshed, never refused. */
    EXPECT_EQ(announce(FLOODER, 0, 4, writer), 4);

    /* Removing one endpoint gives its place back. */
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuid first = endpointOf(FLOODER, 0, writer);
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &first, worker_), 1) << logtest::allLogged();
    // One place is free and two new endpoints ask for it, so the first is taken and the second
    // refused.
    EXPECT_EQ(announce(FLOODER, 200, 2, writer), 1);

    participantLeaves(FLOODER);
    s = shareOf(FLOODER);
    // Both roles are empty: the six endpoints of the other role left with the participant too.
    EXPECT_EQ(s.writerCount + s.readerCount, 0);
    EXPECT_EQ(s.refusedWriterCount + s.refusedReaderCount, 0u) << "its refusals went with it";
    EXPECT_EQ(rowCount(writer ? WRITERS : READERS), 4) << "the honest participant's stay";
    EXPECT_EQ(announce(FLOODER, 300, 4, writer), 4) << "the share is free again";
    EXPECT_EQ(shareOf(HONEST).refusedWriterCount + shareOf(HONEST).refusedReaderCount, 0u);
}

// The case name becomes part of the test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Roles, RemoteShareRoleTest,
                         ::testing::Values(RoleCase{"writers", true}, RoleCase{"readers", false}),
                         [](const ::testing::TestParamInfo<RoleCase> &i) { return std::string(i.param.name); });

TEST_F(RemoteShareTest, theLastEndpointOfAParticipantNeverRefusedTakesItsShareRowAlong)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_EQ(announce(HONEST, 0, 2, true), 2);
    // Two endpoints of one participant use a single share row.
    EXPECT_EQ(rowCount(SHARES), 1);
    for (int32_t k = 0; k < 2; ++k) {
        const MIGRtpsGuid g = endpointOf(HONEST, k, true);
        ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &g, worker_), 1) << logtest::allLogged();
    }
    // The row lives as long as something needs counting. With no endpoints and no refusals left it
    // goes as well, so participants that come and go do not fill this table.
    EXPECT_EQ(rowCount(SHARES), 0);
}

TEST_F(RemoteShareTest, aNewRowThatFailsAfterItWasMadeGivesItsPlaceBack)
{
    // With a share of 1 a place that was not given back would refuse the very next writer.
    description_.property.remoteWriterShare = 1;
    ASSERT_TRUE(start()) << logtest::allLogged();
    service_->facadeEventGenerator = nullptr; /* the link event cannot be posted */
    Writer w;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(assertEndpoint(endpointOf(FLOODER, 0, true), &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    // The generator is put back so that the next announcement can post its link event and succeed.
    service_->facadeEventGenerator = &recorder_.parent;
    EXPECT_EQ(shareOf(FLOODER).writerCount, 0);
    EXPECT_EQ(announce(FLOODER, 1, 1, true), 1) << "the failed row's place is free";
    EXPECT_EQ(shareOf(FLOODER).writerCount, 1);
}

// The share limits user endpoints of other participants. Builtin endpoints and those under the
// participant's own prefix pass it by, even with a share of 1.
TEST_F(RemoteShareTest, builtinEndpointsAndTheParticipantsOwnTakeNoShare)
{
    description_.property.remoteWriterShare = 1;
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w;
    for (uint32_t k = 1; k <= 3; ++k) {
        // This gives 0x1C2, 0x2C2 and 0x3C2: three builtin writers of the same participant, all
        // taken although its share has one place.
        const MIGRtpsGuid builtin = {FLOODER.hostId, FLOODER.appId, FLOODER.instanceId, k * 0x100u + 0xC2u};
        EXPECT_EQ(assertEndpoint(builtin, &w.p), 1) << logtest::allLogged();
    }
    const MIGRtpsGuid &own = participant_->guid;
    const MIGRtpsGuidPrefix ownPrefix = {own.hostId, own.appId, own.instanceId};
    EXPECT_EQ(announce(ownPrefix, 0, 3, true), 3);
    // The single place is still free after the three builtin writers, so one of the two user
    // writers gets it.
    EXPECT_EQ(announce(FLOODER, 0, 2, true), 1);
    EXPECT_EQ(shareOf(FLOODER).writerCount, 1);
    EXPECT_EQ(shareOf(ownPrefix).writerCount, 0);
}

TEST_F(RemoteShareTest, theServicesLimitRefusesAsTheShareDoesAndCountsForTheParticipant)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    // The limit of the whole service is lowered below the share, so it is reached first: two
    // writers of one participant and one of the other make three.
    service_->core.property.remoteWriter.maximal = 3;
    logtest::clearCaptured();
    EXPECT_EQ(announce(HONEST, 0, 2, true), 2);
    EXPECT_EQ(announce(FLOODER, 0, 5, true), 1);
    EXPECT_TRUE(logtest::logged("maximum remote writer (limit: 3) exceeded")) << logtest::allLogged();
    // Of five announcements one found a place. The other four count for the participant that sent
    // them, although the writers of both had filled the service.
    EXPECT_EQ(shareOf(FLOODER).refusedWriterCount, 4u);
    EXPECT_EQ(shareOf(HONEST).refusedWriterCount, 0u);
}

} // namespace

} // namespace ps_remote_participant_share_test
