/* Match state changes: the counters of the matched and liveliness-changed
 * statuses for each change, the subscription-matched chain with the
 * reader's peek mask, the stop at the first level whose mask has the bit,
 * the counters written back when nobody took a status, and the monitoring
 * hook. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/PsServiceRig.h"
#include "support/ZephcStandIn.h"

namespace {

// The first word has four different bytes, which lets the handle test see their order.
const MIGRtpsGuid REMOTE = {0x0A0B0C0Du, 2, 3, 0x107};

// The expected rows and read() fill this struct by position, so the order of the fields must match
// both: five counters of the matched status, then six of the liveliness status.
struct Counts {
    int32_t total, totalChange, current, peak, currentChange;
    int32_t alive, notAlive, aliveChange, notAliveChange, activations, deactivations;
};

/* Starting point of every row: two matches, one alive one not, nothing
 * reported yet. */
template <typename Matched>
void seed(Matched *m, PRESLivelinessChangedStatus *l)
{
    *m = Matched{};
    // The template serves the writer's and the reader's matched status, which are different types
    // with the same counter names. The seeded values agree with each other: one alive and one not
    // alive make the two current matches.
    m->total_count = 2;
    m->current_count = 2;
    m->current_count_peak = 2;
    *l = PRESLivelinessChangedStatus{};
    l->alive_count = 1;
    l->not_alive_count = 1;
}

template <typename Matched>
Counts read(const Matched &m, const PRESLivelinessChangedStatus &l)
{
    // The last two values are the became-alive and became-not-alive changes. They are kept apart
    // from the plain alive changes because a new match or a deletion moves those differently.
    return {m.total_count,
            m.total_count_change,
            m.current_count,
            m.current_count_peak,
            m.current_count_change,
            l.alive_count,
            l.not_alive_count,
            l.alive_count_change,
            l.not_alive_count_change,
            l.became_alive_count_change,
            l.became_not_alive_count_change};
}

// Comparing raw memory works because the struct holds nothing but 32-bit integers and so has no
// padding. A field of another size could break that.
bool operator==(const Counts &a, const Counts &b) { return memcmp(&a, &b, sizeof(a)) == 0; }
// GoogleTest finds this function through the namespace of Counts and uses it when a comparison
// fails. The bar separates the matched counters from the liveliness counters.
void PrintTo(const Counts &c, std::ostream *os)
{
    *os << "{" << c.total << "," << c.totalChange << "," << c.current << "," << c.peak << "," << c.currentChange
        << " | " << c.alive << "," << c.notAlive << "," << c.aliveChange << "," << c.notAliveChange << ","
        << c.activations << "," << c.deactivations << "}";
}

struct MonitorCall {
    uint32_t classCode;
    int32_t metric;
};
// The monitoring hook is a plain function without a context of ours, so the calls are gathered in
// a global that SetUp empties for each test.
std::vector<MonitorCall> g_monitor;
void recordMetric(const void *, const void *, uint32_t classCode, int32_t metric)
{
    g_monitor.push_back({classCode, metric});
}

class PsMatchStatusTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        g_monitor.clear();
        // The hook is global state, so it is reset before and after each test; a recorder left
        // installed would add calls to a later test.
        PRESMonitoring_resetPushEventMetricToDdsFunction();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        // The conditions need an area of their own at the condition level, made from the rig's
        // factory and therefore after the rig has started.
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(rig_.factory, PRES_CONDITION_EA_LEVEL, "conditions");
        ASSERT_NE(conditionEa_, nullptr);
        for (PRESStatusCondition *c : {&rig_.writer.statusCondition, &rig_.reader.statusCondition}) {
            // Both conditions start with all statuses enabled, so an active bit also shows in the
            // trigger value until a test narrows the set.
            ASSERT_EQ(PRESStatusCondition_initialize(c, conditionEa_, rig_.worker), PRES_RETURN_OK);
            (void)PRESStatusCondition_set_enabled_statuses(c, 0xFFFFFFFFu, 0, rig_.worker);
        }
        rig_.reader.service = &rig_.service;
        rig_.reader.guid = {1, 2, 3, 0x207};
        // The tests use their own writer and reader records instead of those in the service's
        // tables. The entity pointer connects each to the rig's endpoint, whose status condition
        // is raised.
        writerRW_.entity = &rig_.writer;
        readerRW_.entity = &rig_.reader;
        // The service's listener is installed for the whole fixture, but it is called just for
        // bits in the service's mask. Tests that expect no calls depend on that mask being clear
        // or on an earlier level stopping the chain.
        rig_.service.serviceListener = &listeners_.service;
    }
    // TearDown also runs when an ASSERT in SetUp fails. The conditions are finalized while the
    // worker and their area still exist, and the area is destroyed last, if it was created at all.
    void TearDown() override
    {
        PRESMonitoring_resetPushEventMetricToDdsFunction();
        rig_.service.serviceListener = nullptr;
        (void)PRESStatusCondition_finalize(&rig_.writer.statusCondition, rig_.worker);
        (void)PRESStatusCondition_finalize(&rig_.reader.statusCondition, rig_.worker);
        rig_.finish();
        if (conditionEa_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(rig_.factory, conditionEa_);
        PresLogTest::TearDown();
    }
    // Gives the active statuses, whether enabled or not; the trigger value is a separate field
    // that also depends on the enabled set.
    uint32_t bits(const PRESStatusCondition &c) const { return __atomic_load_n(&c.activeStatuses, __ATOMIC_SEQ_CST); }

    psrig::Rig rig_;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    zephc_standin::Listeners listeners_;
    PRESPsServiceWriterRW writerRW_{};
    PRESPsServiceReaderRW readerRW_{};
};

TEST_F(PsMatchStatusTest, changeNamesAndTheRemoteHandle)
{
    // A name's position is the numeric value of the change, 0 to 4. The parameterized test below
    // depends on the same numbering.
    const char *names[] = {"NEW_ACTIVE", "BECAME_ACTIVE", "ACTIVE_DELETED", "BECAME_INACTIVE", "INACTIVE_DROPPED"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(PRESPsServiceMatchStateChange_toString(i), names[i]);
    // One step past either end, 5 and -1, gives null and not a default name, so callers must be
    // ready for it.
    EXPECT_EQ(PRESPsServiceMatchStateChange_toString(5), nullptr);
    EXPECT_EQ(PRESPsServiceMatchStateChange_toString(-1), nullptr);
    PRESInstanceHandle h;
    PRESInstanceHandle_fromRemoteGuid(&h, &REMOTE);
    // The handle holds the GUID's words in network byte order, so 0x0A0B0C0D is stored as the
    // bytes 0A 0B 0C 0D whatever the host's order is.
    const uint32_t expected[4] = {htonl(0x0A0B0C0Du), htonl(2), htonl(3), htonl(0x107)};
    EXPECT_EQ(memcmp(h.keyHash, expected, 16), 0);
    EXPECT_EQ(h.length, 16);
    EXPECT_EQ(h.kind, 1);
}

/* The five changes on both statuses of a writer (activity flag set) and
 * of a reader; nobody listens, so every change stays for the getter. */
using ChangeRow = std::tuple<int32_t, Counts>;
class PsMatchStatusChange : public PsMatchStatusTest, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(PsMatchStatusChange, movesTheCountersOfBothEndpoints)
{
    const auto &[change, expected] = GetParam();
    // Each endpoint is seeded right before its update, so the writer and the reader start from the
    // same counters and one expected row serves both.
    seed(&writerRW_.publicationMatchStatus, &writerRW_.livelinessChangedStatus);
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 1, change, rig_.worker);
    EXPECT_EQ(read(writerRW_.publicationMatchStatus, writerRW_.livelinessChangedStatus), expected) << "writer";
    seed(&readerRW_.subscriptionMatchStatus, &readerRW_.livelinessChangedStatus);
    PRESPsService_updateLocalReaderMatchStatus(&rig_.service, &readerRW_, &REMOTE, change, rig_.worker);
    EXPECT_EQ(read(readerRW_.subscriptionMatchStatus, readerRW_.livelinessChangedStatus), expected) << "reader";
    // The liveliness status takes the remote handle on all five changes, since each one moves an
    // alive or not-alive counter.
    EXPECT_EQ(readerRW_.livelinessChangedStatus.last_publication_handle.length, 16);
    // 0, 2 and 4 are the new match and the two removals, which change the number of matches.
    // Becoming active or inactive leaves that number as it is, so the matched status keeps its
    // empty handle.
    const bool matchedMoved = change == 0 || change == 2 || change == 4;
    EXPECT_EQ(readerRW_.subscriptionMatchStatus.last_publication_handle.length, matchedMoved ? 16 : 0);
    EXPECT_EQ(writerRW_.publicationMatchStatus.last_subscription_handle.length, matchedMoved ? 16 : 0);
    EXPECT_TRUE(listeners_.calls.empty());
}

// Take BECAME_INACTIVE from the seed: the matched counters stay at 2, alive goes from 1 to 0 and
// not alive from 1 to 2, with changes of -1 and 1 and one deactivation. ACTIVE_DELETED also takes
// alive to 0 but counts no deactivation, because the match is gone and did not fall silent. The
// peak rises to 3 for a new match and stays at 2 when the current count drops to 1.
INSTANTIATE_TEST_SUITE_P(
    FiveChanges, PsMatchStatusChange,
    ::testing::Values(ChangeRow{PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, {3, 1, 3, 3, 1, 2, 1, 1, 0, 1, 0}},
                      ChangeRow{PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE, {2, 0, 2, 2, 0, 2, 0, 1, -1, 1, 0}},
                      ChangeRow{PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED, {2, 0, 1, 2, -1, 0, 1, -1, 0, 0, 0}},
                      ChangeRow{PRES_PS_MATCH_STATE_CHANGE_BECAME_INACTIVE, {2, 0, 2, 2, 0, 0, 2, -1, 1, 0, 1}},
                      ChangeRow{PRES_PS_MATCH_STATE_CHANGE_INACTIVE_DROPPED, {2, 0, 1, 2, -1, 1, 0, 0, -1, 0, 0}}));

TEST_F(PsMatchStatusTest, aWriterWithoutTheActivityFlagLeavesItsLivelinessAlone)
{
    seed(&writerRW_.publicationMatchStatus, &writerRW_.livelinessChangedStatus);
    // The 0 after the remote GUID is the activity flag. The liveliness counters and handle must
    // stay as seeded, while the matched count still goes from 2 to 3.
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 0,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    EXPECT_EQ(writerRW_.livelinessChangedStatus.alive_count, 1);
    EXPECT_EQ(writerRW_.livelinessChangedStatus.last_publication_handle.length, 0);
    EXPECT_EQ(writerRW_.publicationMatchStatus.current_count, 3);
}

TEST_F(PsMatchStatusTest, aTakenStatusIsConsumedAndAnUntakenOneAccumulates)
{
    PRESMonitoring_setPushEventMetricToDdsFunction(recordMetric);
    /* Nobody: the changes accumulate over two matches, the condition
     * shows the bit. */
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 0,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 0,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    // The second change is added to the first, giving 2, because no listener took the status in
    // between.
    EXPECT_EQ(writerRW_.publicationMatchStatus.total_count_change, 2);
    EXPECT_EQ(writerRW_.publicationMatchStatus.current_count_change, 2);
    EXPECT_NE(bits(rig_.writer.statusCondition) & PRES_PS_STATUS_PUBLICATION_MATCHED, 0u);
    /* The writer's listener takes the third: it sees all three changes. */
    writerRW_.writerListener = &listeners_.writer;
    // Both the listener and its mask bit are needed for a delivery that consumes the status.
    writerRW_.writerListenerMask = PRES_PS_STATUS_PUBLICATION_MATCHED;
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 0,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    ASSERT_EQ(listeners_.slots(), std::vector<std::string>{"onPublicationMatch"});
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.writer);
    // Delivery resets the change counters and leaves the running counts alone: three matches were
    // made, so current_count stays at 3.
    EXPECT_EQ(writerRW_.publicationMatchStatus.total_count_change, 0);
    EXPECT_EQ(writerRW_.publicationMatchStatus.current_count, 3);
    // The metric is pushed for each of the three changes, including the two that no listener took.
    // With the activity flag at 0 there is no liveliness metric among them.
    ASSERT_EQ(g_monitor.size(), 3u);
    for (const MonitorCall &c : g_monitor) {
        EXPECT_EQ(c.classCode, PRES_MONITORING_WRITER_CLASS_CODE);
        EXPECT_EQ(c.metric, PRES_MONITORING_METRIC_PUBLICATION_MATCHED);
    }
}

TEST_F(PsMatchStatusTest, theWriterChainStopsAtTheFirstLevelWithTheBit)
{
    /* The writer's mask has the bit but it has no listener: the publisher
     * and the service, which also ask for it, are not called. */
    writerRW_.writerListenerMask = PRES_PS_STATUS_PUBLICATION_MATCHED | PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED;
    writerRW_.groupListener = &listeners_.publisher;
    writerRW_.groupListenerMask = PRES_PS_STATUS_PUBLICATION_MATCHED | PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED;
    // -1 sets all bits of the mask, so the service would take both statuses if the chain ever
    // reached it.
    rig_.service.serviceListenerMask = -1;
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 1,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    EXPECT_TRUE(listeners_.calls.empty());
    // Nobody was called, so both changes remain for the getter even though three levels asked for
    // them.
    EXPECT_EQ(writerRW_.publicationMatchStatus.total_count_change, 1);
    EXPECT_EQ(writerRW_.livelinessChangedStatus.alive_count_change, 1);
    /* Without the writer's bits the publisher takes both, in order. */
    writerRW_.writerListenerMask = 0;
    PRESPsService_updateLocalWriterMatchStatus(&rig_.service, &writerRW_, &REMOTE, 1,
                                               PRES_PS_MATCH_STATE_CHANGE_ACTIVE_DELETED, rig_.worker);
    // One update reports liveliness first and the matched status second, and this comparison fixes
    // that order.
    EXPECT_EQ(listeners_.slots(), (std::vector<std::string>{"onLivelinessChanged", "onPublicationMatch"}));
    for (const auto &c : listeners_.calls) EXPECT_EQ(c.listener, &listeners_.publisher);
    EXPECT_EQ(writerRW_.publicationMatchStatus.current_count, 0);
    // The earlier 1 and the -1 of this deletion also add up to 0 before any reset, so the recorded
    // calls above are the real proof of delivery.
    EXPECT_EQ(writerRW_.publicationMatchStatus.current_count_change, 0);
    rig_.service.serviceListenerMask = 0;
}

/* Subscription matched through the reader's mask M and peek mask M2; the
 * subscriber's mask always has the bit. Expected: who is called ("" for
 * nobody) and whether the changes were consumed. */
struct ChainRow {
    // The first three fields are the input: whether the reader has a listener, and whether the bit
    // is in its mask and in its peek mask. The subscriber's listener and mask are the same for all
    // rows.
    bool readerListener;
    bool inMask;
    bool inPeek;
    const char *called;
    bool consumed;
};
class PsSubscriptionMatchedChain : public PsMatchStatusTest, public ::testing::WithParamInterface<ChainRow> {};

TEST_P(PsSubscriptionMatchedChain, followsTheTruthTable)
{
    const ChainRow &row = GetParam();
    const uint32_t bit = PRES_PS_STATUS_SUBSCRIPTION_MATCHED;
    readerRW_.readerListener = row.readerListener ? &listeners_.reader : nullptr;
    readerRW_.readerListenerMask = row.inMask ? (int32_t)bit : 0;
    readerRW_.readerListenerPeekMask = row.inPeek ? (int32_t)bit : 0;
    readerRW_.groupListener = &listeners_.group;
    readerRW_.groupListenerMask = (int32_t)bit;
    PRESPsService_updateLocalReaderMatchStatus(&rig_.service, &readerRW_, &REMOTE,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    // The name in the row is turned into the listener's address, since listeners are told apart by
    // address in the recorded calls. An empty name becomes null and means no call is expected.
    const void *expected = std::string(row.called) == "reader"  ? (const void *)&listeners_.reader
                           : std::string(row.called) == "group" ? (const void *)&listeners_.group
                                                                : nullptr;
    // One update handles the liveliness status too, so the calls are filtered down to the slot
    // under test before they are compared.
    std::vector<const void *> matchedCalls;
    for (const auto &c : listeners_.calls) {
        if (c.slot == "onSubscriptionMatch") matchedCalls.push_back(c.listener);
    }
    if (expected == nullptr) {
        EXPECT_TRUE(matchedCalls.empty());
    } else {
        EXPECT_EQ(matchedCalls, std::vector<const void *>{expected});
    }
    // The record starts at zero, so one match leaves a change of 1 if nobody consumed it and 0 if
    // it was delivered. The current count is 1 either way.
    EXPECT_EQ(readerRW_.subscriptionMatchStatus.total_count_change, row.consumed ? 0 : 1);
    EXPECT_EQ(readerRW_.subscriptionMatchStatus.current_count, 1);
    const bool raised = (bits(rig_.reader.statusCondition) & PRES_PS_STATUS_SUBSCRIPTION_MATCHED) != 0;
    // The condition is the opposite of consumption: a status taken by a listener must not also
    // wake a waiting application, and an untaken one must.
    EXPECT_EQ(raised, !row.consumed);
}

// With a listener, the mask bit delivers and consumes, while the peek bit alone delivers but
// leaves the change and raises the condition. Without a listener, both bits together stop the
// chain with nobody called, but either bit alone lets the status go on to the subscriber. This
// differs from the writer, where the mask bit stops the chain even without a listener.
INSTANTIATE_TEST_SUITE_P(
    TruthTable, PsSubscriptionMatchedChain,
    ::testing::Values(ChainRow{true, true, false, "reader", true}, ChainRow{true, true, true, "reader", true},
                      ChainRow{true, false, true, "reader", false}, ChainRow{false, true, true, "", false},
                      ChainRow{false, true, false, "group", true}, ChainRow{false, false, true, "group", true},
                      ChainRow{true, false, false, "group", true}, ChainRow{false, false, false, "group", true}));

TEST_F(PsMatchStatusTest, aReaderAlwaysReportsLivelinessWithItsMetrics)
{
    PRESMonitoring_setPushEventMetricToDdsFunction(recordMetric);
    readerRW_.readerListener = &listeners_.reader;
    readerRW_.readerListenerMask = PRES_PS_STATUS_READER_LIVELINESS_CHANGED;
    PRESPsService_updateLocalReaderMatchStatus(&rig_.service, &readerRW_, &REMOTE,
                                               PRES_PS_MATCH_STATE_CHANGE_BECAME_INACTIVE, rig_.worker);
    EXPECT_EQ(listeners_.slots(), std::vector<std::string>{"onLivelinessChanged"});
    // The size is checked before the copy, so a status of another type or length stops the test
    // and is not read as this struct.
    ASSERT_EQ(listeners_.calls[0].status.size(), sizeof(PRESLivelinessChangedStatus));
    PRESLivelinessChangedStatus seen;
    // The recorded status is a run of bytes, so it is copied into a real struct; a cast would
    // depend on the alignment of the buffer.
    memcpy(&seen, listeners_.calls[0].status.data(), sizeof(seen));
    EXPECT_EQ(seen.not_alive_count, 1);
    // The listener sees the change as 1, while the record below is already back at 0: the status
    // is handed out with its changes and reset for the next delivery.
    EXPECT_EQ(seen.became_not_alive_count_change, 1);
    EXPECT_EQ(readerRW_.livelinessChangedStatus.became_not_alive_count_change, 0);
    // BECAME_INACTIVE does not move the matched status, so the liveliness metric is the single one
    // pushed. A reader has no activity flag to switch it off.
    ASSERT_EQ(g_monitor.size(), 1u);
    EXPECT_EQ(g_monitor[0].classCode, PRES_MONITORING_READER_CLASS_CODE);
    EXPECT_EQ(g_monitor[0].metric, PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED);
}

/* A reader's condition after subscription matched reached nobody: its
 * trigger follows the enabled statuses among the active ones when the
 * application narrows or widens them without naming a changed status. */
TEST_F(PsMatchStatusTest, narrowingAReadersConditionAfterAMatchFollowsTheEnabledActiveStatuses)
{
    rig_.service.serviceListener = nullptr;
    PRESPsService_updateLocalReaderMatchStatus(&rig_.service, &readerRW_, &REMOTE,
                                               PRES_PS_MATCH_STATE_CHANGE_NEW_ACTIVE, rig_.worker);
    PRESStatusCondition &c = rig_.reader.statusCondition;
    ASSERT_NE(bits(c) & PRES_PS_STATUS_SUBSCRIPTION_MATCHED, 0u);
    // SetUp enabled all statuses, so the active bit has already triggered the condition before any
    // narrowing.
    ASSERT_EQ(__atomic_load_n(&c.parent.triggerValue, __ATOMIC_SEQ_CST), 1);
    struct Row {
        const char *name;
        uint32_t enabled;
        int32_t trigger;
    };
    // The expected trigger is 1 when the enabled set and the active statuses share a bit. The new
    // match left both subscription matched and liveliness changed active, so narrowing to
    // liveliness alone still triggers, while data available alone gives 0.
    const Row rows[] = {
        {"narrowed to data available only", PRES_PS_STATUS_DATA_AVAILABLE, 0},
        {"widened to subscription matched", PRES_PS_STATUS_DATA_AVAILABLE | PRES_PS_STATUS_SUBSCRIPTION_MATCHED, 1},
        {"narrowed to the liveliness change, also active", PRES_PS_STATUS_READER_LIVELINESS_CHANGED, 1},
        {"narrowed to nothing", 0, 0},
        {"everything again", 0xFFFFFFFFu, 1},
    };
    // The rows run in order on one condition and nothing clears its active statuses between them.
    // That is why widening the set after a 0 brings the trigger back to 1 without another match.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&c, row.enabled, 0, rig_.worker), PRES_RETURN_OK);
        EXPECT_EQ(__atomic_load_n(&c.parent.triggerValue, __ATOMIC_SEQ_CST), row.trigger);
    }
}

} // namespace
