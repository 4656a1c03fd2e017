/* Locator reachability reports applied to the remote readers and writers
 * of one remote participant, over rows asserted as discovery does. */
#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/PresLog.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/RemoteParticipantReachability.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/matching/PsRemoteReachability.h"
#include "vrak/inlineList/InlineList.h"
#include "support/LoopbackLocator.h"

namespace ps_remote_reachability_test {

namespace {

// READER_A, READER_B, WRITER and REQUEST_WRITER share these three words, so a report for PREFIX
// concerns them. OTHER_READER differs from READER_A in the third word alone and has the same
// object id, 0x107; an update that matched rows by object id instead of prefix would show on it.
const MIGRtpsGuidPrefix PREFIX = {0x0A, 0x0B, 0x0C};
const MIGRtpsGuid READER_A = {0x0A, 0x0B, 0x0C, 0x107};
const MIGRtpsGuid READER_B = {0x0A, 0x0B, 0x0C, 0x207};
const MIGRtpsGuid OTHER_READER = {0x0A, 0x0B, 0x0D, 0x107};
const MIGRtpsGuid WRITER = {0x0A, 0x0B, 0x0C, 0x302};
const MIGRtpsGuid REQUEST_WRITER = {0x0A, 0x0B, 0x0C, PRES_PS_SERVICE_REQUEST_WRITER_OBJECT_ID};

/* A reachability report: the locators the peer reaches. */
struct Report {
    // The list links the nodes held here, so the vector has to keep its size once they are linked,
    // and a Report has to outlive each call that is given its list. A copied Report would have a
    // list that still leads to the first one's nodes.
    std::vector<ORXNetioLocatorInlineNode> nodes;
    VRAKInlineList list;
    explicit Report(std::vector<ORXNetioLocator> locators)
    {
        VRAKInlineList_init(&list);
        // Sized in one go before the loop: growing the vector while linking would move nodes whose
        // addresses the list already holds.
        nodes.resize(locators.size());
        for (size_t i = 0; i < locators.size(); ++i) {
            // The link fields and the locator start as zero bytes, so nothing left over in a node
            // can take part in linking or in comparing locators.
            memset(&nodes[i], 0, sizeof(nodes[i]));
            nodes[i].locator = locators[i];
            VRAKInlineList_addNodeToBackEA(&list, &nodes[i].node);
        }
    }
};

/* The remote participant announces one shared-memory and one UDP
 * default unicast locator. */
int32_t remoteParticipantLocators(PRESParticipant *, PRESParticipantLocatorParameter *parameter,
                                  const MIGRtpsGuidPrefix *, VRAKWorker *)
{
    // Clearing the whole parameter first leaves each list that is not filled below with a count of
    // 0.
    memset(parameter, 0, sizeof(*parameter));
    parameter->defaultUnicastLocators.count = 2;
    parameter->defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(9, 7410);
    // Built as a UDP locator, then turned into shared memory by its kind. The order matters to the
    // tests: index 0 is the shared-memory locator on port 7410, index 1 the UDP one on 7411, and
    // the loss probabilities are checked by these indexes.
    parameter->defaultUnicastLocators.locators[0].kind = PRES_PS_SHARED_MEMORY_CLASS_ID;
    parameter->defaultUnicastLocators.locators[1] = testsupport::loopbackUdpv4Locator(9, 7411);
    return 1;
}

/* Discovery's lists of the remote participant (remoteParticipantLocators
 * unless changed) at hand for the participant while this lives. */
struct DiscoveryLists {
    PRESParticipant *participant;
    const PRESParticipantDiscoveryHooks *saved;
    // Value-initialised, so the hooks that the constructor does not set are null.
    PRESParticipantDiscoveryHooks hooks{};

    explicit DiscoveryLists(PRESParticipant *p) : participant(p), saved(p->discoveryHooks)
    {
        hooks.getRemoteParticipantProperty = remoteParticipantLocators;
        // The participant now points into this object. A test can therefore replace a function in
        // hooks later and the next call sees it, but the object has to stay in place and be
        // destroyed before the participant.
        participant->discoveryHooks = &hooks;
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test body in
    // the middle of the block.
    ~DiscoveryLists() { participant->discoveryHooks = saved; }
    // A copy would restore the saved hooks a second time, and too early if it were destroyed
    // before the original.
    DiscoveryLists(const DiscoveryLists &) = delete;
    DiscoveryLists &operator=(const DiscoveryLists &) = delete;
};

// Adds endpoints with fixed loopback locators to the fixture, so that the expected marks can be
// read off the report: host 1 on port 7400 is the locator that the partial reports name, host 2
// and the multicast address are the ones they leave out.
class RemoteReachabilityTest : public RemoteEndpointTest {
protected:
    // A failing ASSERT inside this helper returns from the helper alone. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too, instead of going on without the row.
    void assertReader(const MIGRtpsGuid &guid, bool multicast)
    {
        Reader r;
        r.p.endpoint.unicastLocator.count = 2;
        r.p.endpoint.unicastLocator.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
        r.p.endpoint.unicastLocator.locators[1] = testsupport::loopbackUdpv4Locator(2, 7400);
        if (multicast) {
            r.p.multicastLocator = testsupport::loopbackUdpv4Locator(3, 7401);
            r.p.multicastLocator.address[12] = 239;
        }
        ASSERT_EQ(assertEndpoint(guid, &r.p), 1) << logtest::allLogged();
    }
    void assertWriter(const MIGRtpsGuid &guid)
    {
        Writer w;
        w.p.endpoint.unicastLocator.count = 1;
        w.p.endpoint.unicastLocator.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
        ASSERT_EQ(assertEndpoint(guid, &w.p), 1) << logtest::allLogged();
    }
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        // Set after the base SetUp. The tests look for the reachability change lines in the log,
        // and these are written under this mask bit.
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL; /* the change lines */
    }
    // A running total that includes posts made while endpoints are asserted. Tests take its value
    // just before the step they check and compare the difference.
    size_t modifyPosts() const { return postsTo(PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD); }
};

// Three reports in a row act on the same rows: a partial one, the same one again, and a full one.
// Each expectation builds on the marks and the pending events that the earlier reports left.
TEST_F(RemoteReachabilityTest, aReportMarksTheParticipantsReadersAndPostsOneModifyEventPerChangedReader)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_A, true));
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_B, false));
    ASSERT_NO_FATAL_FAILURE(assertReader(OTHER_READER, false));
    PRESPsServiceRemoteReaderRW rw;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
    // Checks that the announced locators reached the row. Without them the marks below would be
    // read from entries that are not in use.
    ASSERT_EQ(2, rw.endpoint.unicastLocator.count);
    ASSERT_EQ(1, rw.multicastLocator.kind);
    const size_t before = modifyPosts();

    /* The peer reaches 127.0.0.1:7400 only. */
    Report report({testsupport::loopbackUdpv4Locator(1, 7400)});
    // The result tells success, not the number of rows changed: it is 1 here, where two readers
    // change, and 1 again for the repeated report, which changes none.
    EXPECT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX, &report.list, worker_))
        << logtest::allLogged();
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
    EXPECT_EQ(0, rw.endpoint.unicastLocator.locators[0].disabled);
    EXPECT_EQ(1, rw.endpoint.unicastLocator.locators[1].disabled);
    EXPECT_EQ(1, rw.multicastLocator.disabled);
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, OTHER_READER, &rw));
    EXPECT_EQ(0, rw.endpoint.unicastLocator.locators[1].disabled) << "another participant's reader is untouched";
    // Posts are counted by row, not by locator: READER_A lost two locators and READER_B one, which
    // makes two posts, not three.
    EXPECT_EQ(before + 2, modifyPosts()) << "readers A and B changed";
    EXPECT_TRUE(logtest::logged("Detected locator reachability change for remote reader"));
    // The post for READER_B comes after the one for READER_A, so the last one recorded has to
    // carry READER_B's object id.
    const Recorder::Post &last = recorder_.posts.back();
    EXPECT_EQ(last.matchLength, PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH);
    EXPECT_EQ(last.payload.objectId, READER_B.objectId);

    /* The same report again changes nothing and posts nothing. */
    EXPECT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX, &report.list, worker_));
    EXPECT_EQ(before + 2, modifyPosts());

    /* Everything reachable: the lost ones come back, renewing the pending events. */
    Report all({testsupport::loopbackUdpv4Locator(1, 7400), testsupport::loopbackUdpv4Locator(2, 7400),
                testsupport::loopbackUdpv4Locator(3, 7401)});
    all.nodes[2].locator.address[12] = 239;
    EXPECT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX, &all.list, worker_));
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
    EXPECT_EQ(0, rw.endpoint.unicastLocator.locators[1].disabled);
    EXPECT_EQ(0, rw.multicastLocator.disabled);
    // Both rows changed again, yet the total stays at two posts, because the events of the first
    // report are still pending for the same rows.
    EXPECT_EQ(before + 2, modifyPosts()) << "a pending event of the same row is renewed, not added";
}

TEST_F(RemoteReachabilityTest, writersAreMarkedButTheServiceRequestWriterAndUnknownPrefixesAreLeftAlone)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(assertWriter(WRITER));
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, WRITER, &rw));
    ASSERT_EQ(1, rw.endpoint.unicastLocator.count);
    Writer request;
    request.p.endpoint.unicastLocator = {1, {testsupport::loopbackUdpv4Locator(1, 7400)}, {}};
    // Whether the service accepts this writer is left open. The result is kept, and its row is
    // checked further down if there is one.
    const bool requestWriter = assertEndpoint(REQUEST_WRITER, &request.p) == 1;
    const size_t before = modifyPosts();

    /* A null report: nothing reachable. */
    EXPECT_EQ(1, PRESPsService_updateRemoteWritersLocatorsLossProbability(service_, &PREFIX, nullptr, worker_));
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, WRITER, &rw));
    EXPECT_EQ(1, rw.endpoint.unicastLocator.locators[0].disabled);
    // The request writer has the same prefix and, when asserted, the same locator as WRITER. A
    // total of one post shows that it was passed over.
    EXPECT_EQ(before + 1, modifyPosts());
    EXPECT_TRUE(logtest::logged("Detected locator reachability change for remote writer"));
    if (requestWriter) {
        PRESPsServiceRemoteWriterRW requestRow;
        ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, REQUEST_WRITER, &requestRow));
        EXPECT_EQ(0, requestRow.endpoint.unicastLocator.locators[0].disabled) << "the service-request writer is left";
    }

    // No endpoint was asserted under this prefix. Finding no row to mark counts as success, so
    // both calls return 1 and post nothing.
    const MIGRtpsGuidPrefix nobody = {0x77, 0x77, 0x77};
    EXPECT_EQ(1, PRESPsService_updateRemoteWritersLocatorsLossProbability(service_, &nobody, nullptr, worker_));
    EXPECT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &nobody, nullptr, worker_));
    EXPECT_EQ(before + 1, modifyPosts());
}

/* Runs f on the remote participant record's RW area. */
template <typename F>
void withRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker, F f)
{
    // The calls come in pairs that nest: start the cursor, go to the key, open the read-write
    // area, then finish the area before the cursor. The ASSERTs return from this function alone,
    // hence the ASSERT_NO_FATAL_FAILURE around its callers.
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker));
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix));
    // The pointer is good until the area is finished below. A caller that needs the values
    // afterwards copies the structure inside f, as the dispatch test does.
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(rw, nullptr);
    f(rw);
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

/* A report reaches the participant's default locators first, then its
 * readers and writers; a prefix without a record fails at the first
 * step, and the local participant's own prefix changes nothing. */
TEST_F(RemoteReachabilityTest, aDispatchedReportMarksTheParticipantsDefaultLocatorsAndItsEndpoints)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_A, false));
    ASSERT_NO_FATAL_FAILURE(assertWriter(WRITER));
    ASSERT_NO_FATAL_FAILURE(withRemoteParticipant(participant_, PREFIX, worker_, [](PRESRemoteParticipantRW *rw) {
        rw->defaultUnicastLocators.count = 2;
        rw->defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
        rw->defaultUnicastLocators.locators[1] = testsupport::loopbackUdpv4Locator(5, 7410);
        rw->defaultMulticastLocators.count = 1;
        rw->defaultMulticastLocators.locators[0] = testsupport::loopbackUdpv4Locator(3, 7401);
        rw->defaultMulticastLocators.locators[0].address[12] = 239;
    }));

    Report report({testsupport::loopbackUdpv4Locator(1, 7400)});
    EXPECT_EQ(1, PRESPsService_dispatchLocatorReachability(service_, &PREFIX, &report.list, worker_))
        << logtest::allLogged();
    PRESRemoteParticipantRW participant;
    ASSERT_NO_FATAL_FAILURE(
        withRemoteParticipant(participant_, PREFIX, worker_, [&](PRESRemoteParticipantRW *rw) { participant = *rw; }));
    EXPECT_EQ(0, participant.defaultUnicastLocators.locators[0].disabled);
    EXPECT_EQ(1, participant.defaultUnicastLocators.locators[1].disabled);
    EXPECT_EQ(1, participant.defaultMulticastLocators.locators[0].disabled);
    PRESPsServiceRemoteReaderRW reader;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &reader));
    EXPECT_EQ(0, reader.endpoint.unicastLocator.locators[0].disabled);
    EXPECT_EQ(1, reader.endpoint.unicastLocator.locators[1].disabled);
    EXPECT_TRUE(logtest::logged("Dispatching locator reachability change for participant"));

    /* Everything reachable again. */
    Report all({testsupport::loopbackUdpv4Locator(1, 7400), testsupport::loopbackUdpv4Locator(5, 7410),
                testsupport::loopbackUdpv4Locator(3, 7401)});
    all.nodes[2].locator.address[12] = 239;
    EXPECT_EQ(1, PRESPsService_dispatchLocatorReachability(service_, &PREFIX, &all.list, worker_));
    ASSERT_NO_FATAL_FAILURE(
        withRemoteParticipant(participant_, PREFIX, worker_, [&](PRESRemoteParticipantRW *rw) { participant = *rw; }));
    EXPECT_EQ(0, participant.defaultUnicastLocators.locators[1].disabled);
    EXPECT_EQ(0, participant.defaultMulticastLocators.locators[0].disabled);

    const MIGRtpsGuidPrefix nobody = {0x77, 0x77, 0x77};
    // The dispatch returns 0 for an unknown prefix, unlike the separate reader and writer updates,
    // which return 1 when they find no rows.
    EXPECT_EQ(0, PRESPsService_dispatchLocatorReachability(service_, &nobody, nullptr, worker_));
    EXPECT_TRUE(logtest::logged("participant locator reachability"));
    const MIGRtpsGuidPrefix own = {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    EXPECT_EQ(1, PRESParticipant_updateRemoteParticipantLocatorsLossProbability(participant_, &own, nullptr, worker_));
}

// The query computes into the caller's structure. The row is read before and after to show that
// neither its announced locators nor its stored QoS changed, and the failing queries are checked
// against a byte pattern.
TEST_F(RemoteReachabilityTest, theUnicastQueryOfOneEndpointLosesIncompatibleSharedMemoryAndLeavesItsRowAsItWas)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_TRUE(addRemoteParticipant(PREFIX, 1)); /* its transport check failed */
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_A, false));
    PRESParticipantDiscoveryHooks hooks;
    memset(&hooks, 0, sizeof(hooks));
    hooks.getRemoteParticipantProperty = remoteParticipantLocators;
    const PRESParticipantDiscoveryHooks *savedHooks = participant_->discoveryHooks;
    participant_->discoveryHooks = &hooks;
    PRESPsServiceRemoteReaderRW before, after;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &before));

    PRESPsRemoteUnicastLocatorQos qos;
    // A non-zero pattern, so that the values checked below have to be written by the query and
    // cannot be left over from cleared memory.
    memset(&qos, 0x5A, sizeof(qos));
    // The result is held in ok, so that the saved hooks are back before ASSERT_EQ can leave the
    // test. Otherwise a failure would leave the participant pointing at a local variable that is
    // gone.
    const int32_t ok = PRESPsService_getRemoteEndpointUnicastLocators(service_, &qos, &READER_A, worker_);
    participant_->discoveryHooks = savedHooks;
    ASSERT_EQ(1, ok) << logtest::allLogged();
    EXPECT_EQ(1, qos.inUse);
    // The reader's own list also has two entries, so the count alone does not show which list was
    // used. The shared-memory kind at index 0 does: it comes from the participant's list.
    ASSERT_EQ(2, qos.qos.list.count);
    /* The participant's transport check failed: its shared-memory locator is lost. */
    EXPECT_EQ(PRES_PS_SHARED_MEMORY_CLASS_ID, qos.qos.list.locators[0].kind);
    EXPECT_EQ(1.0f, qos.lossProbability[0]);
    EXPECT_EQ(0.0f, qos.lossProbability[1]);
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &after));
    EXPECT_EQ(0, memcmp(&before.endpoint.unicastLocator, &after.endpoint.unicastLocator,
                        sizeof(before.endpoint.unicastLocator)));
    EXPECT_EQ(0, after.endpoint.unicastLocatorQos.inUse) << "a query does not store";

    /* No row, no kind: 0 and qos untouched. */
    PRESPsRemoteUnicastLocatorQos untouched;
    memset(&untouched, 0x33, sizeof(untouched));
    // Starting from a copy of the pattern makes each write by a failing query visible in the
    // comparison below. No call in between refills it, so one comparison covers both queries.
    qos = untouched;
    EXPECT_EQ(0, PRESPsService_getRemoteEndpointUnicastLocators(service_, &qos, &READER_B, worker_));
    // Its object id ends in 01, where the readers here end in 07 and the writers in 02.
    const MIGRtpsGuid neither = {0x0A, 0x0B, 0x0C, 0x101};
    EXPECT_EQ(0, PRESPsService_getRemoteEndpointUnicastLocators(service_, &qos, &neither, worker_));
    EXPECT_EQ(0, memcmp(&qos, &untouched, sizeof(qos)));

    /* An ignored endpoint is refused by name. */
    ASSERT_EQ(1, PRESParticipant_assertEntityToIgnoreTable(participant_, &READER_A, worker_));
    EXPECT_EQ(0, PRESPsService_getRemoteEndpointUnicastLocators(service_, &qos, &READER_A, worker_));
    // The other refusals return 0 as well, and discovery's hooks are no longer installed at this
    // point. The log line is what ties this 0 to the ignore table.
    EXPECT_TRUE(logtest::logged("is ignored"));
    EXPECT_EQ(0, memcmp(&qos, &untouched, sizeof(qos)));
}

// Reports failure and leaves the parameter as it is, which stands for a participant whose lists
// cannot be read.
int32_t unknownRemoteParticipant(PRESParticipant *, PRESParticipantLocatorParameter *, const MIGRtpsGuidPrefix *,
                                 VRAKWorker *)
{
    return 0;
}

/* With discovery's lists at hand, the assertion computes the row's unicast
 * locator QoS: the participant's lists, its incompatible shared memory
 * lost. A participant whose lists cannot be read fails the assertion and
 * leaves no row. */
TEST_F(RemoteReachabilityTest, theAssertionComputesTheUnicastQosFromTheParticipantsListsOrFails)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_TRUE(addRemoteParticipant(PREFIX, 1)); /* its transport check failed */
    int32_t unknown = 0;
    // Starts as OK, so that PRES_RETURN_ERROR further down can come from nowhere but the refused
    // assertion.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    {
        // The block limits how long the hooks are installed. The outcome of the refused assertion
        // is carried out in unknown and reason and checked once the saved hooks are back.
        DiscoveryLists lists(participant_);
        ASSERT_NO_FATAL_FAILURE(assertReader(READER_A, false));
        ASSERT_NO_FATAL_FAILURE(assertWriter(WRITER));
        // Changed after two successful assertions. The participant points at this very structure,
        // so READER_B is the first endpoint to meet the failing function.
        lists.hooks.getRemoteParticipantProperty = unknownRemoteParticipant;
        Reader r;
        unknown = assertEndpoint(READER_B, &r.p, &reason);
    }

    PRESPsServiceRemoteReaderRW reader;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &reader));
    // A reference into reader, which is filled again for READER_B further down. The checks through
    // qos have to come before that read.
    const PRESPsRemoteUnicastLocatorQos &qos = reader.endpoint.unicastLocatorQos;
    EXPECT_EQ(1, qos.inUse);
    ASSERT_EQ(2, qos.qos.list.count);
    EXPECT_EQ(PRES_PS_SHARED_MEMORY_CLASS_ID, qos.qos.list.locators[0].kind);
    EXPECT_EQ(1.0f, qos.lossProbability[0]);
    EXPECT_EQ(0.0f, qos.lossProbability[1]);
    // The reader announced its own locators on port 7400, so 7411 shows that the computed list was
    // taken from the participant.
    EXPECT_EQ(7411u, qos.qos.list.locators[1].port);
    PRESPsServiceRemoteWriterRW writer;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, WRITER, &writer));
    EXPECT_EQ(1, writer.endpoint.unicastLocatorQos.inUse);

    EXPECT_EQ(0, unknown);
    EXPECT_EQ(PRES_RETURN_ERROR, reason);
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_B, &reader)) << "no row is left";
    // Names the step that failed, so the missing row is known to come from the QoS computation and
    // not from some other refusal.
    EXPECT_TRUE(logtest::logged("fillLocalEndpointUnicastLocatorQos"));
}

/* A reader that announced no locators is reached on the locators computed
 * from its participant's: a report marks those, loss probability 1.0 for
 * a lost one (its writers send nothing there) and 0.0 once reported again;
 * the shared-memory mark of the participant's failed transport check is no
 * report's and stays whatever a report says, and a recomputation of the
 * participant's locators keeps what a report made lost. */
TEST_F(RemoteReachabilityTest, aReportMarksTheLocatorsComputedFromTheParticipantsLostAndTakesThemBack)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_TRUE(addRemoteParticipant(PREFIX, 1)); /* its transport check failed */
    {
        // Discovery's lists are needed just for the assertion. The reports that follow work on the
        // list stored in the row, with the saved hooks back in place.
        const DiscoveryLists lists(participant_);
        Reader derived;
        ASSERT_EQ(1, assertEndpoint(READER_A, &derived.p)) << logtest::allLogged();
    }
    // Rebuilt to equal the first locator of remoteParticipantLocators, address, port and kind. If
    // it differed, the third step could not show that a report naming the shared-memory locator
    // leaves it lost.
    ORXNetioLocator shm = testsupport::loopbackUdpv4Locator(9, 7410);
    shm.kind = PRES_PS_SHARED_MEMORY_CLASS_ID;
    const ORXNetioLocator udp = testsupport::loopbackUdpv4Locator(9, 7411);
    // Reads the row afresh on each call and gives the number of usable locators with the UDP
    // locator's loss. It uses EXPECT because ASSERT returns without a value, which a function with
    // a result cannot do.
    const auto reachable = [&] {
        PRESPsServiceRemoteReaderRW rw;
        EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
        ORXNetioLocator out[PRES_LOCATOR_LIST_MAX];
        // Counts the locators that are not lost. Of the two in the list, shared memory stays lost,
        // so the result is 1 while UDP is reachable and 0 once it is lost too.
        const int32_t n = PRESPsService_copyReachableLocators(out, &rw.endpoint.unicastLocatorQos);
        EXPECT_EQ(2, rw.endpoint.unicastLocatorQos.qos.list.count);
        EXPECT_EQ(1.0f, rw.endpoint.unicastLocatorQos.lossProbability[0]) << "shared memory stays lost";
        return std::make_pair(n, rw.endpoint.unicastLocatorQos.lossProbability[1]);
    };
    ASSERT_EQ(std::make_pair(1, 0.0f), reachable());
    struct Step {
        std::vector<ORXNetioLocator> reported;
        int32_t usable;
        float udpLoss;
        size_t posts; /* modify events posted by this step */
    };
    // The steps run on one row, each starting from the marks of the one before. In the third, both
    // locators are reported but one is usable, not two: UDP goes from 1.0 back to 0.0 while shared
    // memory stays at 1.0.
    const Step steps[] = {
        {{}, 0, 1.0f, 1},         /* nothing reached: the UDP locator is lost */
        {{}, 0, 1.0f, 0},         /* again: nothing moves, nothing posted */
        {{shm, udp}, 1, 0.0f, 1}, /* reached again; shared memory is not taken back */
        {{udp}, 1, 0.0f, 0},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const Step &step = steps[i];
        Report report(step.reported);
        // Taken anew for each step. The posts expected in a step are an upper limit, since a
        // change that meets a pending event of the row adds none.
        const size_t before = modifyPosts();
        ASSERT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX, &report.list, worker_))
            << logtest::allLogged();
        EXPECT_EQ(std::make_pair(step.usable, step.udpLoss), reachable()) << "step " << i;
        /* A pending event of the row is renewed, not added. */
        EXPECT_LE(modifyPosts() - before, step.posts) << "step " << i;
        if (step.posts == 0) {
            EXPECT_EQ(before, modifyPosts()) << "step " << i;
        }
    }

    /* Lost again, then the participant's locators recomputed: the lost
     * one stays lost until a report takes it back. */
    Report none({});
    ASSERT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX, &none.list, worker_));
    {
        // The recomputation reads the participant's lists, so the hooks have to be installed again
        // for this block.
        const DiscoveryLists lists(participant_);
        ASSERT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocators(service_, &PREFIX, worker_))
            << logtest::allLogged();
    }
    // The participant's list says nothing of the peer's reports, so a list computed from it alone
    // would give UDP 0.0. The result (0, 1.0) shows that the mark was carried from the old list to
    // the new one.
    EXPECT_EQ(std::make_pair(0, 1.0f), reachable()) << "a recomputation took a lost locator back";
    Report back({udp});
    ASSERT_EQ(1, PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX, &back.list, worker_));
    EXPECT_EQ(std::make_pair(1, 0.0f), reachable());
}

/* The loss probability of each locator of a row's computed list, by port. */
template <typename RW>
std::vector<std::pair<uint32_t, float>> computedLosses(const RW &rw)
{
    const PRESPsRemoteUnicastLocatorQos &qos = rw.endpoint.unicastLocatorQos;
    std::vector<std::pair<uint32_t, float>> out;
    // Bounded by the array size as well as by the count, so a wrong count in the row gives a
    // failed comparison and not a read past the array.
    for (int32_t i = 0; i < qos.qos.list.count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        out.emplace_back(qos.qos.list.locators[i].port, qos.lossProbability[i]);
    }
    return out;
}

/* The UDP ports of the remote participant's default unicast locators
 * that listedPorts announces. */
std::vector<uint32_t> g_listedPorts;

// The hook takes no argument of the test's own, so the ports reach it through the global, which
// has to be set before each assertion that calls it. There may be no more ports than the locator
// list has room for.
int32_t listedPorts(PRESParticipant *, PRESParticipantLocatorParameter *parameter, const MIGRtpsGuidPrefix *,
                    VRAKWorker *)
{
    memset(parameter, 0, sizeof(*parameter));
    parameter->defaultUnicastLocators.count = (int32_t)g_listedPorts.size();
    for (size_t i = 0; i < g_listedPorts.size(); ++i) {
        parameter->defaultUnicastLocators.locators[i] = testsupport::loopbackUdpv4Locator(9, g_listedPorts[i]);
    }
    return 1;
}

/* An endpoint announced again (endpoint discovery re-sends it, or its QoS
 * changed) keeps the marks a report gave the locators its new list still
 * holds: the peer's next report may be a whole lease away. A locator that
 * left the list takes no mark back with it when it returns, and a new one
 * starts usable. Readers and writers alike, their lists computed from
 * their participant's. */
TEST_F(RemoteReachabilityTest, aReannouncedEndpointKeepsTheReportMarksOfTheLocatorsItStillHas)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    // Added with 0, where the other tests pass 1 for a failed transport check. The losses seen
    // here therefore come from reports.
    ASSERT_TRUE(addRemoteParticipant(PREFIX, 0));
    DiscoveryLists lists(participant_);
    lists.hooks.getRemoteParticipantProperty = listedPorts;
    // The endpoint parameters are fresh and hold no locators, so each announcement takes its list
    // from g_listedPorts. The casts give both branches of the conditional one type.
    const auto announce = [&](bool writer) {
        Writer w;
        Reader r;
        return assertEndpoint(writer ? WRITER : READER_A, writer ? (const void *)&w.p : (const void *)&r.p);
    };
    using Losses = std::vector<std::pair<uint32_t, float>>;
    // A missing row gives an empty list, which equals none of the expected ones, so it shows up as
    // a failed comparison.
    const auto losses = [&](bool writer) {
        PRESPsServiceRemoteWriterRW w;
        PRESPsServiceRemoteReaderRW r;
        if (writer) return readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, WRITER, &w) ? computedLosses(w) : Losses{};
        return readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &r) ? computedLosses(r) : Losses{};
    };
    struct Step {
        const char *what;
        std::vector<uint32_t> listed; /* empty: a report of 7401 instead of an announcement */
        Losses expected;
    };
    // Follow port 7400: the report marks it 1.0, and it keeps that when announced again and when
    // it moves from index 0 to 1, so marks go with the locator and not with its place. Once a list
    // without it is announced the mark is gone, and on its return it starts at 0.0.
    const Step steps[] = {
        {"first announcement", {7400, 7401}, {{7400, 0.0f}, {7401, 0.0f}}},
        {"the peer reaches 7401 only", {}, {{7400, 1.0f}, {7401, 0.0f}}},
        {"announced again", {7400, 7401}, {{7400, 1.0f}, {7401, 0.0f}}},
        {"in another order", {7401, 7400}, {{7401, 0.0f}, {7400, 1.0f}}},
        {"7400 left, 7402 came", {7401, 7402}, {{7401, 0.0f}, {7402, 0.0f}}},
        {"7400 back", {7400, 7401}, {{7400, 0.0f}, {7401, 0.0f}}},
    };
    // The whole sequence runs once for each kind of endpoint. Each pass works on its own row and
    // opens with a first announcement, so no marks come over from the reader's pass to the
    // writer's.
    for (const bool writer : {false, true}) {
        for (const Step &step : steps) {
            if (step.listed.empty()) {
                Report report({testsupport::loopbackUdpv4Locator(9, 7401)});
                ASSERT_EQ(1, writer ? PRESPsService_updateRemoteWritersLocatorsLossProbability(service_, &PREFIX,
                                                                                               &report.list, worker_)
                                    : PRESPsService_updateRemoteReadersLocatorsLossProbability(service_, &PREFIX,
                                                                                               &report.list, worker_));
            } else {
                g_listedPorts = step.listed;
                ASSERT_EQ(1, announce(writer)) << logtest::allLogged();
            }
            EXPECT_EQ(step.expected, losses(writer)) << (writer ? "writer: " : "reader: ") << step.what;
        }
    }
}

/* Marks a row's unicast locator QoS in use, as the assertion's
 * computation leaves it. */
void setInUse(PRESPsService *service, int32_t table, const MIGRtpsGuid &guid, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][0], &cursor, nullptr, worker));
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid));
    // Reader and writer rows are both accessed through the endpoint structure, so one function
    // serves both tables. This relies on that structure lying at the start of either row's
    // read-write area.
    auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(rw, nullptr);
    // Sets the flag and leaves the list as it is. A row asserted without discovery's lists then
    // has an empty list in use, which an update can fill.
    rw->unicastLocatorQos.inUse = 1;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

// Covers each reason for a row to be updated or passed over in one call: in use, not in use, and
// builtin though in use. The same update is then repeated while its events are pending, and run
// once more without discovery's lists.
TEST_F(RemoteReachabilityTest, theParticipantUpdateRecomputesItsEndpointsInUseWithItsOwnCompatibility)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_TRUE(addRemoteParticipant(PREFIX, 1)); /* its transport check failed */
    const MIGRtpsGuid builtinWriter = {0x0A, 0x0B, 0x0C, 0x000100C2};
    const MIGRtpsGuid companionWriter = {0x0A, 0x0B, 0x0C, 0x0000018C};
    /* Asserted without discovery's lists: their QoS is not computed. */
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_B, false)); /* QoS not in use: left alone */
    ASSERT_NO_FATAL_FAILURE(assertWriter(builtinWriter));
    // Marked in use by hand, so that an empty list after the update can be put down to the writer
    // being builtin and not to the flag.
    ASSERT_NO_FATAL_FAILURE(setInUse(service_, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, builtinWriter, worker_));

    PRESParticipantDiscoveryHooks hooks;
    memset(&hooks, 0, sizeof(hooks));
    hooks.getRemoteParticipantProperty = remoteParticipantLocators;
    const PRESParticipantDiscoveryHooks *savedHooks = participant_->discoveryHooks;
    participant_->discoveryHooks = &hooks;
    /* Asserted with them: computed at assertion, so in use. */
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_A, false));
    ASSERT_NO_FATAL_FAILURE(assertWriter(WRITER));
    Writer companionParameter;
    // As the service may refuse this writer, the result is kept and adds one to the expected
    // number of posts if the writer was accepted.
    const bool companion = assertEndpoint(companionWriter, &companionParameter.p) == 1;
    const size_t before = modifyPosts();

    EXPECT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocators(service_, &PREFIX, worker_))
        << logtest::allLogged();
    participant_->discoveryHooks = savedHooks;
    // WRITER and READER_A make two posts, and the companion a third if it was accepted. READER_B,
    // not in use, and the builtin writer add none.
    EXPECT_EQ(before + 2 + (companion ? 1 : 0), modifyPosts()) << "writer, companion writer and reader A";

    PRESPsServiceRemoteReaderRW reader;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &reader));
    ASSERT_EQ(2, reader.endpoint.unicastLocatorQos.qos.list.count);
    EXPECT_EQ(1.0f, reader.endpoint.unicastLocatorQos.lossProbability[0]) << "incompatible shared memory stays lost";
    EXPECT_EQ(0.0f, reader.endpoint.unicastLocatorQos.lossProbability[1]);
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_B, &reader));
    // An empty list shows that the update left this row out: the participant's list would have
    // given it two entries.
    EXPECT_EQ(0, reader.endpoint.unicastLocatorQos.qos.list.count);
    PRESPsServiceRemoteWriterRW writer;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, builtinWriter, &writer));
    EXPECT_EQ(0, writer.endpoint.unicastLocatorQos.qos.list.count) << "a builtin endpoint is skipped";

    /* A second update before the event thread runs renews the same events. */
    participant_->discoveryHooks = &hooks;
    EXPECT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocators(service_, &PREFIX, worker_));
    participant_->discoveryHooks = savedHooks;
    // Both updates together leave the number of posts that the first one made.
    EXPECT_EQ(before + 2 + (companion ? 1 : 0), modifyPosts());

    /* Without the participant's lists nothing is updated. */
    EXPECT_EQ(0, PRESPsService_updateRemoteEndpointsUnicastLocators(service_, &PREFIX, worker_));
}

/* The cursor variant updates the remote participant the cursor is on,
 * with that participant's own compatibility. */
TEST_F(RemoteReachabilityTest, theCursorUpdateTakesThePrefixFromTheRemoteParticipantRecord)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    ASSERT_TRUE(addRemoteParticipant(PREFIX, 1));
    ASSERT_NO_FATAL_FAILURE(assertReader(READER_A, false));
    // The reader was asserted without discovery's lists, so nothing was computed for it. Without
    // the flag the update would pass over its row, as it does with READER_B in the test above.
    ASSERT_NO_FATAL_FAILURE(setInUse(service_, PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, worker_));
    PRESParticipantDiscoveryHooks hooks;
    memset(&hooks, 0, sizeof(hooks));
    hooks.getRemoteParticipantProperty = remoteParticipantLocators;
    const PRESParticipantDiscoveryHooks *savedHooks = participant_->discoveryHooks;
    participant_->discoveryHooks = &hooks;
    const size_t before = modifyPosts();

    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr, worker_));
    // The cursor has to be on the participant's record before the call, since no prefix is passed
    // along with it.
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &PREFIX));
    EXPECT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor(service_, cursor, worker_))
        << logtest::allLogged();
    // The cursor belongs to the caller: it is still open when the update returns and is finished
    // here.
    VRAKCursor_finish(cursor);
    participant_->discoveryHooks = savedHooks;
    EXPECT_EQ(before + 1, modifyPosts());
    PRESPsServiceRemoteReaderRW reader;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &reader));
    ASSERT_EQ(2, reader.endpoint.unicastLocatorQos.qos.list.count);
    // Shared memory is lost because the record was added with a failed transport check, so the
    // compatibility was taken from the record under the cursor.
    EXPECT_EQ(1.0f, reader.endpoint.unicastLocatorQos.lossProbability[0]);
}

} // namespace

} // namespace ps_remote_reachability_test
