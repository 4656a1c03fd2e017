/* The history's second clock: lifespan measured on source timestamps and
 * the alternate clock, autopurge of unregistered and disposed instances on
 * the same timeline, and the time order of the two state lists it walks.
 * Two stopped clocks the test sets stand for the owner's clocks. */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "writer_history/memory/MemoryAddFixture.h"

namespace {

using namespace memtest;

// Time moves here only when a test sets a mock clock, so an expiry follows from the numbers in the
// test and not from how long it runs. Properties go into holder_ first, createWithClocks then
// builds the history and plugs the clocks in, addAt adds entries with chosen times, and prune
// measures them against whatever the clocks read by then.
class MemoryAlternateClockTest : public MemoryAddTest {
protected:
    void TearDown() override
    {
        // The base class tears down before the clocks are deleted, because history_ holds raw
        // pointers to them; the other order would leave those pointers dangling during the base
        // teardown.
        MemoryAddTest::TearDown();
        for (struct ORXClock *c : {clock_, alternate_}) {
            // A clock is still null when the test stopped before createWithClocks reached it.
            if (c != nullptr) ORXMockClock_delete(c);
        }
    }
    // The caller owns the returned clock. A null result is passed on without being set, so that
    // the caller's ASSERT reports it.
    static struct ORXClock *stoppedClock(int64_t sec)
    {
        const struct ORXMockClockProperty stopped = {1, ORX_MOCK_CLOCK_KIND_SYSTEM};
        struct ORXClock *c = ORXMockClock_new(&stopped);
        if (c != nullptr) set(c, sec);
        return c;
    }
    // A failed set marks the test as failed but does not stop it. Each clock is set on its own, so
    // one timeline can age while the other stays young.
    static void set(struct ORXClock *c, int64_t sec)
    {
        const struct ORXNtpTime t = at(sec);
        EXPECT_EQ(ORXMockClock_setTime(c, &t), 1);
    }
    /* A keyed history reading the two clocks. */
    void createWithClocks(int64_t defaultSec, int64_t alternateSec)
    {
        create();
        ASSERT_NE(history_, nullptr);
        clock_ = stoppedClock(defaultSec);
        alternate_ = stoppedClock(alternateSec);
        ASSERT_NE(clock_, nullptr);
        ASSERT_NE(alternate_, nullptr);
        // The history only borrows the clocks. They must be two different objects: when both
        // fields name one clock, an expiry count goes by the time it is given instead of reading
        // the alternate clock.
        history_->clock = clock_;
        history_->alternateClock = alternate_;
    }
    /* A write, unregister or dispose received at `now`, stamped `source`. */
    int32_t addAt(uint32_t kind, uint8_t k, int64_t source, int64_t now)
    {
        AddArgs a;
        a.kind = kind;
        a.key = k;
        const struct ORXNtpTime s = at(source);
        const struct ORXNtpTime n = at(now);
        // Both pointers refer to locals that live until add() has returned. The clocks are not
        // touched here, so the times an entry carries and the time it is measured against can be
        // chosen apart.
        a.sourceTime = &s;
        a.now = &n;
        return add(a);
    }
    // Call this only when an entry is known to be in the history, since the list head is converted
    // to its entry without a null check.
    const struct WriterHistoryMemoryEntry *oldest()
    {
        struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&history_->entryList);
        return WriterHistoryMemoryEntry_ofHistoryNode(node);
    }
    // The pruned output is dropped because the tests judge by entry counts and lists. The 0 asks
    // for all expired samples rather than only one.
    int32_t prune()
    {
        int32_t pruned = 0;
        return WriterHistoryMemoryPlugin_pruneExpiredSamples(plugin_, &pruned, history_, nullptr, 0, nullptr);
    }
    struct ORXClock *clock_ = nullptr;
    struct ORXClock *alternate_ = nullptr;
};

/* A sample received at 100 with source timestamp 10, lifespan 5: which
 * clock decides its expiry follows useSourceTimestamp. */
struct LifespanCase {
    // This becomes part of the test name, so it must be unique in the suite and made of letters,
    // digits or underscores.
    const char *name;
    // With 1 the sample expires by its source time on the alternate clock, with 0 by its reception
    // time on the default clock.
    int32_t useSourceTimestamp;
    // The clocks are moved to these values between the write and the prune; the write itself
    // happens at 100 and 12.
    int64_t defaultSec, alternateSec;
    bool expired;
};

// GoogleTest finds this overload through the type's namespace and prints the name in failures
// instead of the raw bytes of the struct.
void PrintTo(const LifespanCase &c, std::ostream *os) { *os << c.name; }

class MemoryLifespanClockTest : public MemoryAlternateClockTest, public ::testing::WithParamInterface<LifespanCase> {};

// With a lifespan of 5 the sample is due at 10 + 5 = 15 by source time or at 100 + 5 = 105 by
// reception time. Each timeline is tried one second early (14, 104) and at the limit (15, 105),
// which shows that a sample expires at exactly stamp plus lifespan. In the cases that survive, the
// other clock is far ahead at 1000.
TEST_P(MemoryLifespanClockTest, PruneMeasuresTheEntryOnItsOwnTimeline)
{
    const LifespanCase &c = GetParam();
    holder_.property.lifespan = at(5);
    holder_.property.useSourceTimestamp = c.useSourceTimestamp;
    // At 12 the sample stamped 10 is not yet due, so the write is accepted under both settings.
    createWithClocks(100, 12);
    // Creation has to carry the property into the history's own flag; otherwise a failure below
    // could come from the setup and not from the prune.
    ASSERT_EQ(history_->lifespanOnAlternateClock, c.useSourceTimestamp);
    ASSERT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1, 10, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    // The add lent the session sample out. It goes back first so that a loan plays no part in what
    // the prune does.
    returnLoans();
    ASSERT_EQ(history_->entryCount, 1);
    const struct WriterHistoryMemoryEntry *entry = oldest();
    EXPECT_EQ(entry->timestamp.sec, c.useSourceTimestamp ? 10 : 100) << "stamped on the timeline it expires on";

    set(clock_, c.defaultSec);
    set(alternate_, c.alternateSec);
    // The result is OK whether or not something expired, so only the entry count tells the cases
    // apart.
    EXPECT_EQ(prune(), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, c.expired ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, MemoryLifespanClockTest,
    ::testing::Values(LifespanCase{"SourceTimestampYoungOnAlternateClockDespiteLateDefaultClock", 1, 1000, 14, false},
                      LifespanCase{"SourceTimestampExpiresAtExactlyTheLifespanOnAlternateClock", 1, 100, 15, true},
                      LifespanCase{"ReceptionTimeYoungOnDefaultClockDespiteLateAlternateClock", 0, 104, 1000, false},
                      LifespanCase{"ReceptionTimeExpiresOnDefaultClock", 0, 105, 12, true}),
    [](const ::testing::TestParamInfo<LifespanCase> &caseInfo) { return std::string(caseInfo.param.name); });

// The sample stamped 10 is due at 15. The given time 50 is past that and the alternate clock at 12
// is not, so the count shows which of the two was used.
TEST_F(MemoryAlternateClockTest, ExpiryCountUsesTheGivenTimeOnlyWhenBothClocksAreOneRecord)
{
    holder_.property.lifespan = at(5);
    holder_.property.useSourceTimestamp = 1;
    createWithClocks(100, 12);
    ASSERT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1, 10, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    const struct WriterHistoryMemoryEntry *entry = oldest();
    const struct ORXNtpTime late = at(50);
    EXPECT_EQ(WriterHistoryMemoryPlugin_countExpiredSamples(history_, entry, &late), 0)
        << "two clocks: the alternate one (12) decides, not the given time";
    // Only the history's pointer changes. The fixture's alternate_ still names the second clock,
    // so TearDown deletes each clock once.
    history_->alternateClock = history_->clock;
    EXPECT_EQ(WriterHistoryMemoryPlugin_countExpiredSamples(history_, entry, &late), 1)
        << "one clock: the given time stands";
}

TEST_F(MemoryAlternateClockTest, AWriteWhoseSourceTimestampIsPastItsLifespanOnTheAlternateClockIsRefused)
{
    holder_.property.lifespan = at(5);
    holder_.property.useSourceTimestamp = 1;
    // With the alternate clock at 30, a source time of 20 is due at 25 and already over, while 26
    // is due at 31 and still has one second left.
    createWithClocks(100, 30);
    // The whole state is compared, not just the entry count, so a refused write may not leave an
    // instance or a used number behind either.
    const State before = state();
    EXPECT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1, 20, 100), ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED)
        << "the default clock alone would keep it";
    const State after = state();
    EXPECT_TRUE(after == before) << after.describe() << " vs " << before.describe();
    // The same instance takes a younger sample right after the refusal.
    EXPECT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1, 26, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
}

/* Instances 1, 2, 3 unregistered (or disposed) in that order of arrival,
 * all at reception time 100, with source timestamps 30, 20, 25; delay 5. */
struct AutopurgeCase {
    const char *name;
    uint32_t kind;
    // The test writes this into the history itself. It selects both the time the state list is
    // sorted by and the clock that the delay is measured on.
    int32_t onAlternateClock;
    // Keys in list order right after the adds: source times 20, 25, 30 give 2, 3, 1, while arrival
    // order gives 1, 2, 3.
    std::vector<uint8_t> order;
    int64_t defaultSec, alternateSec;
    // Keys still in the list after the prune. The size must also equal the number of instances
    // left in the history.
    std::vector<uint8_t> left;
};

void PrintTo(const AutopurgeCase &c, std::ostream *os) { *os << c.name; }

class MemoryAutopurgeClockTest : public MemoryAlternateClockTest,
                                 public ::testing::WithParamInterface<AutopurgeCase> {};

// By source time and a delay of 5, instances 2, 3 and 1 are due at 25, 30 and 35. An alternate
// clock at 30 therefore takes 2 and 3 and leaves 1, and one at 24 takes none. By reception time
// all three are due at 105, so 104 keeps them all and 105 takes them all.
TEST_P(MemoryAutopurgeClockTest, InstancesExpireInTheOrderOfTheirTimeline)
{
    const AutopurgeCase &c = GetParam();
    const bool unregister = c.kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER;
    (unregister ? holder_.property.autopurgeUnregisteredInstancesDelay
                : holder_.property.autopurgeDisposedInstancesDelay) = at(5);
    /* Acknowledged samples stay, so that only the autopurge takes an
     * unregistered instance (not the reclaim of its unregister entry). */
    holder_.property.keepAcknowledgedSamples = 1;
    createWithClocks(100, 0);
    // This is set before the first add because the place of an instance in the list is decided as
    // it enters.
    history_->autopurgeOnAlternateClock = c.onAlternateClock;
    // The pointer refers to the list inside the history, so reading it again after the prune shows
    // the changed list.
    const struct VRAKInlineList *list = unregister ? &history_->unregisteredInstances : &history_->disposedInstances;
    const int64_t sources[] = {30, 20, 25};
    for (uint8_t k = 1; k <= 3; ++k) {
        // All three writes share source time 1, so a sorted list can only owe its order to the
        // unregister or dispose that follows.
        ASSERT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, k, 1, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_EQ(addAt(c.kind, k, sources[k - 1], 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    EXPECT_EQ(listOrder(list), c.order);
    EXPECT_EQ(
        unregister ? history_->statistics->unregisteredInstanceCount : history_->statistics->disposedInstanceCount, 3);
    // With everything acknowledged and returned, an instance that stays does so because of its
    // timeline and not because a sample is still awaited or lent.
    ackAll();
    returnLoans();

    set(clock_, c.defaultSec);
    set(alternate_, c.alternateSec);
    EXPECT_EQ(prune(), ZEPH_WRITERHISTORY_RETCODE_OK);
    std::vector<uint8_t> left = listOrder(list);
    EXPECT_EQ(left, c.left);
    // The instance count shows that a purged instance left the history and did not just move to
    // another list.
    EXPECT_EQ(history_->instanceCount, (int32_t)c.left.size());
}

// The clock that must not decide is set to give a different result in each case: 1000 would purge
// all three instances, and 0 would purge none.
INSTANTIATE_TEST_SUITE_P(Clocks, MemoryAutopurgeClockTest,
                         ::testing::Values(AutopurgeCase{"UnregisteredOnAlternateClockLeavesTheYoungestBySource",
                                                         WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER,
                                                         1,
                                                         {2, 3, 1},
                                                         1000,
                                                         30,
                                                         {1}},
                                           AutopurgeCase{"UnregisteredOnAlternateClockNoneYetPastItsDelay",
                                                         WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER,
                                                         1,
                                                         {2, 3, 1},
                                                         1000,
                                                         24,
                                                         {2, 3, 1}},
                                           AutopurgeCase{"UnregisteredOnDefaultClockKeepsArrivalOrderAndReceptionTimes",
                                                         WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER,
                                                         0,
                                                         {1, 2, 3},
                                                         105,
                                                         0,
                                                         {}},
                                           AutopurgeCase{"UnregisteredOnDefaultClockBeforeTheDelay",
                                                         WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER,
                                                         0,
                                                         {1, 2, 3},
                                                         104,
                                                         1000,
                                                         {1, 2, 3}},
                                           AutopurgeCase{"DisposedOnAlternateClockLeavesTheYoungestBySource",
                                                         WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE,
                                                         1,
                                                         {2, 3, 1},
                                                         1000,
                                                         30,
                                                         {1}},
                                           AutopurgeCase{"DisposedOnDefaultClockKeepsArrivalOrder",
                                                         WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE,
                                                         0,
                                                         {1, 2, 3},
                                                         105,
                                                         0,
                                                         {}}),
                         [](const ::testing::TestParamInfo<AutopurgeCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(MemoryAlternateClockTest, EqualSourceTimesKeepTheirArrivalOrderAndWriterOrderedHistoriesAppend)
{
    holder_.property.autopurgeUnregisteredInstancesDelay = at(5);
    createWithClocks(100, 0);
    history_->autopurgeOnAlternateClock = 1;
    // Instances 1 and 2 tie at 20 and must stay in that order, while 3 arrives last with 10 and
    // has to go in ahead of both.
    const int64_t sources[] = {20, 20, 10};
    for (uint8_t k = 1; k <= 3; ++k) {
        ASSERT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, k, sources[k - 1], 100),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    EXPECT_EQ(listOrder(&history_->unregisteredInstances), (std::vector<uint8_t>{3, 1, 2}));
    /* A write after an unregister takes the instance back to the alive
     * list, which keeps arrival order. */
    ASSERT_EQ(addAt(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 3, 30, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Taking out the head leaves the other two in their order.
    EXPECT_EQ(listOrder(&history_->unregisteredInstances), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(listOrder(&history_->aliveInstances), (std::vector<uint8_t>{3}));
    EXPECT_EQ(history_->statistics->unregisteredInstanceCount, 2);
}

} // namespace
