// Reader policies applied to a live collator: the content filter, the
// deadline (with the owner's exclusion under exclusive ownership), the
// minimum separation, the reader data lifecycle and the purge of an
// instance list.
#include <gtest/gtest.h>

#include "pres/collator/CollatorCommit.h"
#include "pres/collator/CollatorPolicy.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::infinite;
using collatortest::seconds;

class CollatorPolicyTest : public CollatorFixture {
protected:
    // The limits and delays are set before create(), and a test that needs others overrides them
    // before its own create().
    void SetUp() override
    {
        CollatorFixture::SetUp();
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        property_.childProperty.sampleCount = {4, -1, 1};
        property_.childProperty.maxSamplesPerInstance = -1;
        // Infinite at first, so that the tests on this delay can watch it become zero, and the
        // other tests keep their instances without writers.
        property_.childProperty.autopurgeNoWriterInstancesDelay = infinite();
    }

    // Gives the writer queue for a GUID that differs by host alone, so ownerGuid.hostId later
    // tells which writer owns an instance. The strength is written straight into the queue, and
    // has to be there before an owner is chosen. Returns null when the queue cannot be had.
    PRESCstReaderCollatorRemoteWriterQueue *queue(uint32_t host, int32_t strength)
    {
        PRESCstReaderCollatorRemoteWriterProperty p{};
        p.writerGuid = MIGRtpsGuid{host, 0, 0, 0x102};
        p.lifespan = infinite();
        PRESCstReaderCollatorRemoteWriterQueue *q =
            PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
        if (q != nullptr) q->ownershipStrength = strength;
        return q;
    }
    /* An instance with `samples` committed samples in `state`. */
    PRESCstReaderCollatorRegisteredKeyedEntry *instance(uint8_t key, int32_t state, int32_t samples)
    {
        PRESCstReaderCollatorRegisteredKeyedEntry *r = nullptr;
        // A commit would leave a sample behind, so an empty instance is added directly to the
        // collator instead.
        if (samples == 0) {
            int32_t created = 0, registered = 0;
            PRESInstanceHandle h;
            setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
            PRESCstReaderCollatorKeyedEntry *k =
                PRESCstReaderCollator_addInstanceEntry(c_, &h, nullptr, 0, nullptr, &now_, worker_);
            if (k == nullptr) return nullptr;
            (void)created;
            (void)registered;
            /* A new instance comes registered. */
            r = k->registered;
        } else {
            // Repeated commits with the same key byte pile up samples in one instance; a commit
            // that fails ends the helper with null.
            for (int32_t i = 0; i < samples; ++i) {
                if (commit(key) == nullptr) return nullptr;
            }
            r = find(key)->registered;
        }
        if (r == nullptr) return nullptr;
        // The state is forced after the commits, so the caller gets the requested state whatever
        // the commits made of it.
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NEW, state, nullptr, &now_, "test", worker_);
        // The autopurge delays of samples are measured from this time. The helper sets it for
        // alive instances too, where the tests expect no pruning.
        r->notAliveTime = now_;
        return r;
    }
    // Tests start from the delays now in force and alter one, so that the collator sees a single
    // change. The values are listed by position and share one type: reordering the struct's fields
    // would swap delays without a compile error.
    PRESCstReaderCollatorReaderDataLifecycle currentLifecycle() const
    {
        const PRESCstReaderCollatorChildProperty &p = c_->childProperty;
        return {p.autopurgeNoWriterSamplesDelay, p.autopurgeDisposedSamplesDelay, p.autopurgeDisposedInstancesDelay,
                p.autopurgeNoWriterInstancesDelay};
    }
    // Uses the fixture's current now_, so a test moves time forward by changing now_ before it
    // calls this. The collator writes its state mask into mask_.
    void apply(const PRESCstReaderCollatorReaderDataLifecycle &l)
    {
        PRESCstReaderCollator_setReaderDataLifecycle(c_, &l, &now_, &mask_, nullptr, worker_);
    }
    /* Samples an instance holds; 0 once the pruning purged it. */
    int32_t samplesOf(uint8_t key)
    {
        PRESCstReaderCollatorKeyedEntry *k = find(key);
        return k != nullptr && k->registered != nullptr ? k->registered->sampleCount : 0;
    }
    // A start value unlike a mask the tests expect, so that comparing it with the collator's mask
    // shows that apply() wrote it.
    uint32_t mask_ = 0xDEADu;
};

struct QueriedFilter {
    int32_t answer;
    int calls = 0;
    int32_t lastContext = 0;
};
// Receives the query's filterObject as object, which is how the test finds its own counters again,
// and returns the preset answer as the filter result.
int32_t queryFilter(int32_t context, void *object, void *)
{
    auto *q = static_cast<QueriedFilter *>(object);
    ++q->calls;
    q->lastContext = context;
    return q->answer;
}

TEST_F(CollatorPolicyTest, contentFilterResultComesFromItsQueryAndEveryChangeAdvancesTheGeneration)
{
    ASSERT_NE(create(), nullptr);
    QueriedFilter keyOnly{1};
    PRESCstReaderCollatorContentFilter f{};
    f.enabled = 1;
    PRESCstReaderCollatorContentFilterQuery q{};
    q.query = queryFilter;
    q.context = 7;
    q.filterObject = &keyOnly;
    // Generations are compared relative to this value, so the test does not depend on what
    // create() left there.
    const int32_t g0 = c_->contentFilterGeneration;

    EXPECT_EQ(PRESCstReaderCollator_setContentFilterPolicy(c_, &f, &q), 1);
    EXPECT_EQ(c_->contentFilter, &f);
    EXPECT_EQ(keyOnly.lastContext, 7);
    EXPECT_EQ(c_->contentFilterGeneration, g0 + 1);
    // The same record again: the cached per-instance results go stale.
    EXPECT_EQ(PRESCstReaderCollator_setContentFilterPolicy(c_, &f, &q), 1);
    EXPECT_EQ(c_->contentFilterGeneration, g0 + 2);
    EXPECT_EQ(keyOnly.calls, 2);

    // Without a query record there is nothing to ask, so the result is 0 although the filter
    // itself is enabled.
    EXPECT_EQ(PRESCstReaderCollator_setContentFilterPolicy(c_, &f, nullptr), 0);
    q.query = nullptr;
    EXPECT_EQ(PRESCstReaderCollator_setContentFilterPolicy(c_, &f, &q), 0);
    // The query is restored so that the null filter alone explains the next 0. The call count
    // staying at 2 shows that the query is not asked without a filter.
    q.query = queryFilter;
    EXPECT_EQ(PRESCstReaderCollator_setContentFilterPolicy(c_, nullptr, &q), 0);
    EXPECT_EQ(c_->contentFilter, nullptr);
    EXPECT_EQ(c_->contentFilterResult, 0);
    EXPECT_EQ(keyOnly.calls, 2);
    // Two calls that gave 1 and three that gave 0 make five steps: the generation advances
    // whatever the result is.
    EXPECT_EQ(c_->contentFilterGeneration, g0 + 5);
}

TEST_F(CollatorPolicyTest, deadlineIsEnabledBelowInfiniteSecondsAndMinimumSeparationIsStored)
{
    ASSERT_NE(create(), nullptr);
    struct Case {
        // The seconds alone decide. 0xFFFFFFFF disables the deadline even with a zero fraction,
        // while 0xFFFFFFFE with the largest fraction is still a finite period. A zero period
        // counts as enabled.
        ORXNtpTime period;
        int32_t enabled;
    } cases[] = {{{0xFFFFFFFFLL, 0}, 0}, {{0xFFFFFFFELL, 0xFFFFFFFFu}, 1}, {{1, 0}, 1}, {{0, 0}, 1}, {infinite(), 0}};
    for (const Case &k : cases) {
        PRESCstReaderCollator_setDeadlinePeriod(c_, &k.period);
        EXPECT_EQ(c_->deadlineEnabled, k.enabled) << k.period.sec;
        EXPECT_EQ(c_->childProperty.deadlinePeriod.frac, k.period.frac);
    }
    // The fraction counts units of 1/2^32 second, so 0x80000000 is one half and this is 3.5
    // seconds.
    const ORXNtpTime separation{3, 0x80000000u};
    PRESCstReaderCollator_setMinimumSeparation(c_, &separation);
    EXPECT_EQ(c_->childProperty.minimumSeparation.sec, 3);
    EXPECT_EQ(c_->childProperty.minimumSeparation.frac, 0x80000000u);
}

TEST_F(CollatorPolicyTest, deadlineCheckOverATableOfInstances)
{
    ASSERT_NE(create(), nullptr);
    // 10.5 seconds, so that adding the period to a last update also exercises the fraction.
    const ORXNtpTime period{10, 0x80000000u};
    PRESCstReaderCollator_setDeadlinePeriod(c_, &period);
    // A deadline falls at lastUpdate + 10.5 s. Exactly due: 100 + 10.5 = 110.5 equals now, a miss,
    // and the next is 110.5 + 10.5 = 121. Overdue: the next runs from now, 200 + 10.5 = 210.5, and
    // not from the deadline that passed. Fraction carry: 0.5625 + 0.5 = 1.0625, so 100 becomes 111
    // with fraction 0x10000000. Instances that are not alive, or have an infinite last update,
    // have no deadline.
    struct Case {
        const char *name;
        int32_t state;
        ORXNtpTime lastUpdate;
        ORXNtpTime now;
        int32_t missed;
        ORXNtpTime next;
    } cases[] = {
        {"in time", PRES_INSTANCE_STATE_ALIVE, {100, 0}, {105, 0}, 0, {110, 0x80000000u}},
        {"exactly due", PRES_INSTANCE_STATE_ALIVE, {100, 0}, {110, 0x80000000u}, 1, {121, 0}},
        {"overdue", PRES_INSTANCE_STATE_ALIVE, {100, 0x90000000u}, {200, 0}, 1, {210, 0x80000000u}},
        {"fraction carry", PRES_INSTANCE_STATE_ALIVE, {100, 0x90000000u}, {105, 0}, 0, {111, 0x10000000u}},
        {"disposed", PRES_INSTANCE_STATE_DISPOSED, {0, 0}, {500, 0}, 0, infinite()},
        {"no writers", PRES_INSTANCE_STATE_NO_WRITERS, {0, 0}, {500, 0}, 0, infinite()},
        {"infinite update", PRES_INSTANCE_STATE_ALIVE, infinite(), {500, 0}, 0, infinite()},
    };
    uint8_t key = 1;
    for (const Case &k : cases) {
        // Each row gets an instance of its own, so a period restarted by one row cannot affect the
        // next. The first row has key 1, which the end of the test looks up again.
        PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(key++, k.state, 1);
        ASSERT_NE(r, nullptr) << k.name;
        // Replaces the time left by the commit inside instance(), so the age depends on the table
        // alone.
        r->lastUpdateTime = k.lastUpdate;
        ORXNtpTime next{};
        EXPECT_EQ(PRESCstReaderCollator_checkInstanceDeadline(c_, &next, &k.now, r), k.missed) << k.name;
        EXPECT_EQ(next.sec, k.next.sec) << k.name;
        EXPECT_EQ(next.frac, k.next.frac) << k.name;
        if (k.missed) {
            // The period restarts: one miss per period without samples.
            EXPECT_EQ(r->lastUpdateTime.sec, k.now.sec) << k.name;
            // A second check at the same now finds the restarted period and reports nothing;
            // without the restart one gap would be counted at each check.
            EXPECT_EQ(PRESCstReaderCollator_checkInstanceDeadline(c_, &next, &k.now, r), 0) << k.name;
        } else {
            EXPECT_EQ(r->lastUpdateTime.sec, k.lastUpdate.sec) << k.name;
        }
    }
    // A disabled deadline reports no miss, whatever the age.
    const ORXNtpTime off = infinite();
    PRESCstReaderCollator_setDeadlinePeriod(c_, &off);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = find(1)->registered;
    // An age of 100000 seconds would be far overdue under the earlier period, so a 0 can only come
    // from the deadline being off.
    r->lastUpdateTime = seconds(0);
    ORXNtpTime next{};
    const ORXNtpTime late = seconds(100000);
    EXPECT_EQ(PRESCstReaderCollator_checkInstanceDeadline(c_, &next, &late, r), 0);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
}

/* The reader's per-instance check: every instance due at now (exactly at
 * its deadline too) counts once, the last of them in instance order names
 * the handle, the next deadline is the earliest of all. */
TEST_F(CollatorPolicyTest, deadlinesOfAllInstancesCountMissesAndNameTheLast)
{
    ASSERT_NE(create(), nullptr);
    const ORXNtpTime period = seconds(10);
    PRESCstReaderCollator_setDeadlinePeriod(c_, &period);
    PRESCstReaderCollatorRegisteredKeyedEntry *due = instance(1, PRES_INSTANCE_STATE_ALIVE, 1);
    PRESCstReaderCollatorRegisteredKeyedEntry *exactly = instance(2, PRES_INSTANCE_STATE_ALIVE, 1);
    PRESCstReaderCollatorRegisteredKeyedEntry *early = instance(3, PRES_INSTANCE_STATE_ALIVE, 1);
    ASSERT_TRUE(due != nullptr && exactly != nullptr && early != nullptr);
    // With a 10 s period the deadlines are 90 for due, 100 for exactly, and 105 plus one fraction
    // unit for early.
    due->lastUpdateTime = seconds(80);
    exactly->lastUpdateTime = seconds(90);
    early->lastUpdateTime = {95, 1};
    PRESInstanceHandle last{};
    last.kind = -1; /* left as it is without a miss */
    // Starts at a value no count can have, so the checks below show that the call writes it.
    int32_t missed = -1;
    ORXNtpTime next{};
    // One fraction unit before 100, the latest time at which the second instance is still on
    // schedule.
    const ORXNtpTime before = {99, 0xFFFFFFFFu};
    PRESCstReaderCollator_checkDeadlines(c_, &missed, &last, &next, &before);
    EXPECT_EQ(missed, 1); /* only the overdue one; the next is due at 100 exactly */
    EXPECT_EQ(memcmp(last.keyHash, due->keyedEntry->keyHash, 16), 0);
    EXPECT_EQ(next.sec, 100);
    EXPECT_EQ(next.frac, 0u);
    const ORXNtpTime now = seconds(100);
    // The first instance restarted at 99 and a fraction, so it is next due just before 110. The
    // second is due now and restarts to 110. That leaves the third, at 105 and one unit, as the
    // earliest.
    PRESCstReaderCollator_checkDeadlines(c_, &missed, &last, &next, &now);
    EXPECT_EQ(missed, 1); /* the overdue one restarted just before */
    EXPECT_EQ(last.length, 16);
    EXPECT_NE(last.kind, PRES_INSTANCE_HANDLE_KIND_NONE);
    EXPECT_EQ(memcmp(last.keyHash, exactly->keyedEntry->keyHash, 16), 0);
    EXPECT_EQ(next.sec, 105);
    EXPECT_EQ(next.frac, 1u);
    /* Two due at once: both count. */
    const ORXNtpTime late = seconds(200);
    PRESCstReaderCollator_checkDeadlines(c_, &missed, &last, &next, &late);
    // By 200 the deadlines just before 110, at 110 and just after 105 have all passed, so each of
    // the three instances counts, once each however many periods went by.
    EXPECT_EQ(missed, 3);
    /* A disabled deadline: nothing missed, no deadline. */
    const ORXNtpTime off = infinite();
    PRESCstReaderCollator_setDeadlinePeriod(c_, &off);
    last.kind = -1;
    // Uses the earlier now on purpose of nothing but the switch: with the deadline off, the count
    // is written as 0 and the handle stays untouched.
    PRESCstReaderCollator_checkDeadlines(c_, &missed, &last, &next, &now);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(last.kind, -1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
}

TEST_F(CollatorPolicyTest, missedDeadlineUnderExclusiveOwnershipHandsTheInstanceToTheNextWriter)
{
    // Ownership kind and period are set before create(), so the collator starts out with exclusive
    // ownership and an enabled deadline.
    property_.childProperty.ownershipKind = PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP;
    property_.childProperty.deadlinePeriod = seconds(5);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *strong = queue(1, 10);
    PRESCstReaderCollatorRemoteWriterQueue *weak = queue(2, 3);
    ASSERT_NE(strong, nullptr);
    ASSERT_NE(weak, nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1, PRES_INSTANCE_STATE_ALIVE, 1);
    ASSERT_NE(r, nullptr);
    // Both writers have to be attached to the instance, since the owner is picked from the writers
    // it knows.
    ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, strong, worker_), nullptr);
    ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, weak, worker_), nullptr);
    PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    PRESCstReaderCollator_resetInstanceOwner(k, 0);
    // Strength 10 beats 3, so host 1 has to own the instance here; otherwise the handover below
    // would prove nothing.
    ASSERT_EQ(k->ownerGuid.hostId, 1u);

    r->lastUpdateTime = seconds(100);
    ORXNtpTime next{};
    // 100 + 5 = 105, exactly the deadline, which already counts as a miss.
    const ORXNtpTime now = seconds(105);
    EXPECT_EQ(PRESCstReaderCollator_checkInstanceDeadline(c_, &next, &now, r), 1);
    // The miss excludes host 1 and picks an owner anew, so the weaker writer takes over with its
    // strength of 3.
    EXPECT_EQ(k->ownerGuid.hostId, 2u);
    EXPECT_EQ(k->ownerStrength, 3);
    // The excluded owner is not chosen again by a later owner reset.
    PRESCstReaderCollator_resetInstanceOwner(k, 0);
    EXPECT_EQ(k->ownerGuid.hostId, 2u);
}

TEST_F(CollatorPolicyTest, missedDeadlineWithSharedOwnershipKeepsTheOwnerFields)
{
    // The ownership kind is left as the fixture has it, in contrast to the test above.
    property_.childProperty.deadlinePeriod = seconds(5);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1, 10);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1, PRES_INSTANCE_STATE_ALIVE, 1);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, q, worker_), nullptr);
    // Fills the owner fields although ownership is shared, so the check after the miss has a value
    // that could have been lost.
    PRESCstReaderCollator_resetInstanceOwner(r->keyedEntry, 0);
    r->lastUpdateTime = seconds(100);
    ORXNtpTime next{};
    const ORXNtpTime now = seconds(200);
    EXPECT_EQ(PRESCstReaderCollator_checkInstanceDeadline(c_, &next, &now, r), 1);
    EXPECT_EQ(r->keyedEntry->ownerGuid.hostId, 1u);
    // The instance has a single writer, so the first list element is the one to look at. The cast
    // takes the list node for the entry, which requires the node to be the entry's first member.
    auto *w = reinterpret_cast<PRESCstReaderCollatorRemoteWriterEntry *>(
        VRAKInlineList_getFirst(&r->keyedEntry->remoteWriterEntries));
    EXPECT_EQ(w->ownershipExcluded, 0);
}

TEST_F(CollatorPolicyTest, disposedInstancesDelayBecomingZeroPurgesEmptyDisposedInstancesOnly)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(instance(1, PRES_INSTANCE_STATE_DISPOSED, 0), nullptr);
    ASSERT_NE(instance(2, PRES_INSTANCE_STATE_DISPOSED, 1), nullptr); // holds a sample
    ASSERT_NE(instance(3, PRES_INSTANCE_STATE_NO_WRITERS, 0), nullptr);
    ASSERT_NE(instance(4, PRES_INSTANCE_STATE_ALIVE, 0), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(9, 0);
    PRESCstReaderCollatorRegisteredKeyedEntry *written = instance(5, PRES_INSTANCE_STATE_DISPOSED, 0);
    ASSERT_NE(written, nullptr);
    // An empty disposed instance that still has a writer, which sets it apart from instance 1.
    ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, written, q, worker_), nullptr);

    // The other three delays keep their present values, so what is purged follows from the one
    // that becomes zero.
    PRESCstReaderCollatorReaderDataLifecycle l = currentLifecycle();
    l.autopurgeDisposedInstancesDelay = seconds(0);
    apply(l);
    EXPECT_EQ(mask_, c_->readConditionStateMask);
    EXPECT_EQ(find(1), nullptr);
    // Being disposed is not enough: the sample held by instance 2 keeps it. Instances 3 and 4 are
    // empty but in other states.
    EXPECT_NE(find(2), nullptr);
    EXPECT_NE(find(3), nullptr);
    EXPECT_NE(find(4), nullptr);
    // A zero disposed-instances delay purges also an instance with writers.
    EXPECT_EQ(find(5), nullptr);
    EXPECT_EQ(c_->childProperty.autopurgeDisposedInstancesDelay.sec, 0);

    // Unchanged (zero to zero): nothing is purged, even what now qualifies.
    ASSERT_NE(instance(6, PRES_INSTANCE_STATE_DISPOSED, 0), nullptr);
    apply(l);
    EXPECT_NE(find(6), nullptr);
}

TEST_F(CollatorPolicyTest, noWritersInstancesDelayBecomingZeroPurgesOnlyInstancesWithoutWriters)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(instance(1, PRES_INSTANCE_STATE_NO_WRITERS, 0), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(9, 0);
    PRESCstReaderCollatorRegisteredKeyedEntry *written = instance(2, PRES_INSTANCE_STATE_NO_WRITERS, 0);
    // Gives the instance a writer although its state was forced to no writers, so the purge has to
    // look at the writers themselves and not at the state alone.
    ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, written, q, worker_), nullptr);
    ASSERT_NE(instance(3, PRES_INSTANCE_STATE_DISPOSED, 0), nullptr);

    PRESCstReaderCollatorReaderDataLifecycle l = currentLifecycle();
    l.autopurgeNoWriterInstancesDelay = seconds(0);
    apply(l);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_NE(find(2), nullptr);
    // The disposed instance is ruled by its own delay, which did not change.
    EXPECT_NE(find(3), nullptr);
}

TEST_F(CollatorPolicyTest, changedSampleDelayPrunesOnlyTheSamplesOfInstancesInThatState)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(instance(1, PRES_INSTANCE_STATE_NO_WRITERS, 2), nullptr);
    ASSERT_NE(instance(2, PRES_INSTANCE_STATE_DISPOSED, 2), nullptr);
    ASSERT_NE(instance(3, PRES_INSTANCE_STATE_ALIVE, 1), nullptr);
    // With no finite sample delay the collator starts with expiration off; the first apply() below
    // has to switch it on.
    ASSERT_EQ(c_->entryExpirationEnabled, 0);
    const int32_t before = c_->countedSampleCount;

    PRESCstReaderCollatorReaderDataLifecycle l = currentLifecycle();
    // A zero delay has already run out for samples of an instance that lost its writers at now_,
    // so both samples of instance 1 go at once.
    l.autopurgeNoWriterSamplesDelay = seconds(0);
    apply(l);
    EXPECT_EQ(c_->entryExpirationEnabled, 1);
    EXPECT_EQ(samplesOf(1), 0);
    EXPECT_EQ(samplesOf(2), 2);
    EXPECT_EQ(samplesOf(3), 1);
    // The two samples dropped from instance 1 leave the collator's overall count as well, and show
    // up in the statistics as expired.
    EXPECT_EQ(c_->countedSampleCount, before - 2);
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 2);

    // A disposed samples delay that ends later prunes nothing yet.
    l.autopurgeDisposedSamplesDelay = seconds(30);
    apply(l);
    EXPECT_EQ(samplesOf(2), 2);
    // 100 + 31 = 131, so the new delay ends exactly now, and that is enough to expire the samples.
    // Changing 30 to 31 makes this call a change of the delay again.
    now_ = seconds(131);
    l.autopurgeDisposedSamplesDelay = seconds(31);
    apply(l);
    EXPECT_EQ(samplesOf(2), 0);
    EXPECT_EQ(samplesOf(3), 1);
    EXPECT_EQ(mask_, c_->readConditionStateMask);
}

TEST_F(CollatorPolicyTest, infiniteSampleDelaysLeaveExpirationOff)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorReaderDataLifecycle l = currentLifecycle();
    // A finite delay for instances does not switch on the expiration of samples; it is just
    // stored.
    l.autopurgeDisposedInstancesDelay = seconds(7);
    apply(l);
    EXPECT_EQ(c_->entryExpirationEnabled, 0);
    EXPECT_EQ(c_->childProperty.autopurgeDisposedInstancesDelay.sec, 7);
}

TEST_F(CollatorPolicyTest, purgeOfAListRemovesEveryQualifyingInstanceAndSkipsThoseThatHoldSamples)
{
    // The list purge takes its delay from the property, so it is zero from the start and no
    // lifecycle change is needed.
    property_.childProperty.autopurgeNoWriterInstancesDelay = seconds(0);
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(instance(1, PRES_INSTANCE_STATE_NO_WRITERS, 0), nullptr);
    ASSERT_NE(instance(2, PRES_INSTANCE_STATE_NO_WRITERS, 1), nullptr);
    ASSERT_NE(instance(3, PRES_INSTANCE_STATE_NO_WRITERS, 0), nullptr);
    // The instance to keep sits between two to remove, so the walk has to get past a removed
    // element and past a kept one.
    PRESCstReaderCollator_autoPurgeInstanceList(c_, &c_->noWritersInstanceList, worker_);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_NE(find(2), nullptr);
    EXPECT_EQ(find(3), nullptr);
    // The list has to shrink with the purge: just the instance that holds a sample stays linked.
    EXPECT_EQ(VRAKInlineList_getSize(&c_->noWritersInstanceList), 1);
}

TEST_F(CollatorPolicyTest, anonymousPurgeRemovesOnlyOldInstancesWithoutSamplesAndWriters)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(9, 0);
    // With now_ at 100 and a delay of 5, an instance must be unchanged for more than 5 s. 100 - 95
    // = 5 is kept; 94 and the largest fraction is one unit older and goes. Keys 1, 3 and 6
    // qualify, hence the 3 expected from the call.
    struct Case {
        uint8_t key;
        int64_t changedSec;
        uint32_t changedFrac;
        int32_t samples;
        bool writer;
        bool kept;
    } cases[] = {
        {1, 90, 0, 0, false, false},           // 10 s unchanged, empty, no writer
        {2, 95, 0, 0, false, true},            // exactly the delay: kept
        {3, 94, 0xFFFFFFFFu, 0, false, false}, // a fraction longer
        {4, 80, 0, 1, false, true},            // holds a sample
        {5, 80, 0, 0, true, true},             // has a writer
        {6, 80, 0, 0, false, false},
    };
    for (const Case &k : cases) {
        PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(k.key, PRES_INSTANCE_STATE_NO_WRITERS, k.samples);
        ASSERT_NE(r, nullptr);
        if (k.writer) {
            ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, r, q, worker_), nullptr);
        }
        // Written last, because instance() has just changed the state at now_ and the age has to
        // come from the table.
        r->keyedEntry->stateChangeTime = ORXNtpTime{k.changedSec, k.changedFrac};
    }
    const ORXNtpTime delay = seconds(5);
    // The delay is an argument here; the one in the property is infinite, so it cannot account for
    // the removals.
    EXPECT_EQ(PRESCstReaderCollator_purgeAnonymousNoWritersInstances(c_, &now_, &delay, worker_), 3);
    for (const Case &k : cases) EXPECT_EQ(find(k.key) != nullptr, k.kept) << (int)k.key;
    /* Every registration left belongs to an instance that is kept. */
    int32_t registrations = 0;
    // Walks the registrations by their own links and checks that each instance points back. A
    // registration left behind by a purged instance would break the back link or the count
    // compared below.
    for (PRESCstReaderCollatorRegisteredKeyedEntry *r = c_->firstRegisteredInstance; r != nullptr;
         r = r->nextRegistered) {
        ASSERT_EQ(r->keyedEntry->registered, r);
        ++registrations;
    }
    EXPECT_EQ(registrations, c_->registeredInstanceCount);
    // The purge must not leave an iterator behind that could point at a removed instance.
    EXPECT_EQ(c_->instanceIterator, nullptr);
    // An infinite delay keeps everything.
    const ORXNtpTime never = infinite();
    EXPECT_EQ(PRESCstReaderCollator_purgeAnonymousNoWritersInstances(c_, &now_, &never, worker_), 0);
}

} // namespace
