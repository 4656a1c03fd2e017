// The settings and sequence-number queries of a durable history on a real
// SQLite file: refusal once not allowed, next SNs, keep-duration bounds,
// scale and mode, lifespan changes in both directions, the two autopurge
// delays, deadline periods moving every next deadline, and the deadline
// check.
#include <gtest/gtest.h>

#include <string>

#include "OdbcDurableHistoryFixture.h"

namespace {

using odbchistory::DurableHistoryFixture;

// The parameter selects where the state lives: 0 works from the database tables, 1 keeps the state
// in memory. Every test here runs in both modes and expects the same results, except for the
// disposed-instance cache.
class OdbcSettingsTest : public DurableHistoryFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        DurableHistoryFixture::SetUp();
        // Adding the mode gives each run its own object number, 0x780 for the database and 0x781
        // for the in-memory state.
        build(odbchistory::kKeyed, 0x780u + (uint32_t)GetParam(), GetParam());
        // An infinite delay means that disposed instances are not purged. Tests that need purging
        // change it themselves.
        ORXNtpTime_setInfinite(&history_.property.autopurgeDisposedInstancesDelay);
        history_.previousFirstNonReclaimableSn = history_.state.nextSn;
    }
    static struct ORXNtpTime nextDeadlineOf(const struct WriterHistoryOdbcInstance *i)
    {
        return {i->nextDeadlineSec, (uint32_t)i->nextDeadlineFrac};
    }
    /* The stored next deadlines (seconds), by key. */
    std::string storedDeadlines() const
    {
        return query("SELECT next_deadline_sec FROM WI" + suffix() + " ORDER BY instance_key_hash;");
    }
};

TEST_P(OdbcSettingsTest, AHistoryInErrorRefusesAndLeavesTheOutsUnwritten)
{
    history_.notAllowed = 1;
    // Filled with 7 beforehand, so a refused call that still wrote its result would be noticed.
    struct VRAKSequenceNumber sn = {7, 7};
    const struct VRAKSequenceNumber group = {0, 1};
    const struct ORXNtpTime five = at(5);
    EXPECT_EQ(WriterHistoryOdbcPlugin_getLastAvailableSn(base_, &sn, &history_, 1, nullptr), 2);
    EXPECT_EQ(WriterHistoryOdbcPlugin_getNextSn(base_, &sn, &history_, 1, nullptr), 2);
    EXPECT_EQ(sn.high, 7);
    EXPECT_EQ(sn.low, 7u);
    EXPECT_EQ(WriterHistoryOdbcPlugin_beginCoherentChanges(base_, &history_, &group), 2);
    // The refusal has to come before any state is changed, and the coherent set is therefore not
    // opened.
    EXPECT_EQ(history_.inCoherentSet, 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_setSampleKeepDuration(base_, &history_, &five, &five), 2);
    EXPECT_EQ(WriterHistoryOdbcPlugin_scaleSampleKeepDuration(base_, &history_, 0, &five), 2);
    // Neither the bounds nor the scale call may touch the duration, which is infinite from the
    // setup.
    EXPECT_TRUE(ORXNtpTime_isInfinite(&history_.state.keepDuration));
    struct ZEPH_WriterHistory_Statistics statistics = {};
    EXPECT_EQ(WriterHistoryOdbcPlugin_getStatistics(base_, &statistics, &history_), 0) << "statistics still work";
    EXPECT_TRUE(logtest::logged("not allowed due to previous error"));
}

TEST_P(OdbcSettingsTest, NextSnIsWrittenToEveryElementAskedFor)
{
    history_.state.nextSn = {0, 42};
    // Three elements are asked for out of four. The last one keeps its 9 as a guard against
    // writing past the count.
    struct VRAKSequenceNumber sns[4] = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
    ASSERT_EQ(WriterHistoryOdbcPlugin_getNextSn(base_, sns, &history_, 3, nullptr), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sns[k].low, 42u) << k;
    EXPECT_EQ(sns[3].low, 9u);
    ASSERT_EQ(WriterHistoryOdbcPlugin_getNextSn(base_, sns + 3, &history_, 0, nullptr), 0);
    EXPECT_EQ(sns[3].low, 9u) << "a count of 0 writes nothing";
    const struct VRAKSequenceNumber group = {0, 5};
    // Opening a coherent set takes the group's first SN from the argument but does not yet fix the
    // writer's own. Its high part of -1 marks that no SN is assigned, although the next one, 42,
    // is known.
    ASSERT_EQ(WriterHistoryOdbcPlugin_beginCoherentChanges(base_, &history_, &group), 0);
    EXPECT_EQ(history_.inCoherentSet, 1);
    EXPECT_EQ(history_.coherentSetFirstSn.high, -1);
    EXPECT_EQ(history_.groupCoherentSetFirstSn.low, 5u);
}

TEST_P(OdbcSettingsTest, KeepDurationBoundsApplyToTheCurrentValueAndScaleIgnoresThem)
{
    // The bounds are applied to the duration the history already holds. A current 3 s under [5,
    // 10] rises to 5, a 3 under [1, 2] falls to 2, and a 7 under [5, 10] stays.
    const struct {
        int64_t current, minimum, maximum, expected;
    } cases[] = {
        {3, 5, 10, 5}, /* below the minimum */
        {3, 1, 2, 2},  /* above the maximum */
        {7, 5, 10, 7}, /* inside */
    };
    for (const auto &c : cases) {
        // Set anew on each pass, because the call before may have moved it.
        history_.state.keepDuration = at(c.current);
        const struct ORXNtpTime minimum = at(c.minimum);
        const struct ORXNtpTime maximum = at(c.maximum);
        ASSERT_EQ(WriterHistoryOdbcPlugin_setSampleKeepDuration(base_, &history_, &minimum, &maximum), 0);
        EXPECT_EQ(history_.state.keepDuration.sec, c.expected) << c.current;
    }
    const struct ORXNtpTime twenty = at(20);
    // The last bounds were 5 to 10 s, yet the duration becomes 20 s. Scaling sets the given value
    // and does not consult earlier bounds, so a caller must keep to them itself.
    ASSERT_EQ(WriterHistoryOdbcPlugin_scaleSampleKeepDuration(base_, &history_, 0, &twenty), 0);
    EXPECT_EQ(history_.state.keepDuration.sec, 20) << "beyond the maximum of 10 s";
}

TEST_P(OdbcSettingsTest, DisablingTheKeepDurationEndsEveryRunningOneEnablingAppliesNow)
{
    ASSERT_EQ(registerKey(1), 0);
    history_.state.keepDuration = at(1000);
    // The real clock is used because the mode change is judged at the current time. Small fixed
    // times such as at(5) would make every sample look long elapsed.
    const int64_t now = (int64_t)[]
    {
        struct ORXNtpTime t;
        ORXOsapiUtility_getTime(&t);
        return t.sec;
    }
    ();
    // The samples are 10, 9 and 8 seconds old, far below the 1000 s duration, so enabling it must
    // not end any of them.
    for (int64_t t = 0; t < 3; ++t) addSample(instanceOf(1), now - 10 + t, false);
    ASSERT_EQ(WriterHistoryOdbcPlugin_setSampleKeepDurationMode(base_, &history_, 1, nullptr, 1, 1, nullptr), 0)
        << logtest::allLogged();
    EXPECT_EQ(history_.state.keepDurationEnabled, 1);
    EXPECT_EQ(history_.state.keepDurationUsed, 1);
    EXPECT_EQ(count("sample_state = 1"), 3) << "enabled at now: every keep duration still runs";
    expectCountsMatchDatabase("enabled");
    // Switching off is not neutral for stored samples. Each one still in state 1 moves to state 2,
    // as if its duration had run out, since nothing would end it later.
    ASSERT_EQ(WriterHistoryOdbcPlugin_setSampleKeepDurationMode(base_, &history_, 1, nullptr, 1, 0, nullptr), 0)
        << logtest::allLogged();
    EXPECT_EQ(history_.state.keepDurationEnabled, 0);
    EXPECT_EQ(history_.state.keepDurationUsed, 1) << "never cleared";
    EXPECT_EQ(count("sample_state = 1"), 0) << "disabling ended every keep duration";
    EXPECT_EQ(count("sample_state = 2"), 3);
    // The history keeps counters beside the table. Every bulk state change has to move both, which
    // this check compares.
    expectCountsMatchDatabase("disabled");
}

TEST_P(OdbcSettingsTest, ChangingTheLifespanPrunesUnderTheShorterOfTheTwo)
{
    ASSERT_EQ(registerKey(1), 0);
    // The source times are 1 to 5 s. A sample expires once its time plus the lifespan is not later
    // than now, and this holds whatever the flag given for it.
    for (int64_t t = 1; t <= 5; ++t) addSample(instanceOf(1), t, t % 2 == 0);
    history_.state.limits.lifespan = at(10);
    const struct ORXNtpTime now = at(12);
    const struct ORXNtpTime same = at(10);
    // At 12 s, samples 1 and 2 have already expired under 10 s, but setting the current value
    // again returns without pruning.
    ASSERT_EQ(WriterHistoryOdbcPlugin_setLifespan(base_, &history_, &same, &now, nullptr), 0);
    EXPECT_EQ(count(), 5) << "the current value changes nothing";
    const struct ORXNtpTime longer = at(20);
    // Under the old 10 s, samples 1 and 2 end at 11 and 12 and are removed, the one ending exactly
    // at now included. Under 20 s the earliest end would be 21, so pruning by the new value alone
    // would have kept them and extended samples that were already over.
    ASSERT_EQ(WriterHistoryOdbcPlugin_setLifespan(base_, &history_, &longer, &now, nullptr), 0) << logtest::allLogged();
    EXPECT_EQ(count(), 3) << "what expired under 10 s went before the longer lifespan";
    EXPECT_EQ(history_.state.limits.lifespan.sec, 20);
    expectCountsMatchDatabase("longer");
    const struct ORXNtpTime shorter = at(8);
    // Going from 20 to 8 s the new value is the shorter one. Samples 3 and 4 end at 11 and 12 and
    // go, while sample 5 ends at 13 and stays.
    ASSERT_EQ(WriterHistoryOdbcPlugin_setLifespan(base_, &history_, &shorter, &now, nullptr), 0);
    EXPECT_EQ(history_.state.limits.lifespan.sec, 8);
    EXPECT_EQ(count(), 1) << "pruned under the new 8 s";
    expectCountsMatchDatabase("shorter");
    // The count starts at -1, so a call that did not write it would be noticed.
    int32_t pruned = -1;
    const struct ORXNtpTime later = at(30);
    // Sample 5 ended at 13, so at 30 it is the one sample left to prune.
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneExpiredSamples(base_, &pruned, &history_, &later, 0, nullptr), 0);
    EXPECT_EQ(pruned, 1);
    EXPECT_EQ(count(), 0);
    ORXNtpTime_setInfinite(&history_.state.limits.lifespan);
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneExpiredSamples(base_, &pruned, &history_, &later, 0, nullptr), 0);
    EXPECT_EQ(pruned, 0) << "an infinite lifespan prunes nothing";
}

TEST_P(OdbcSettingsTest, AutopurgeDelaysAcceptOnlyWhatTheHistorySupports)
{
    const struct ORXNtpTime zero = at(0);
    const struct ORXNtpTime five = at(5);
    struct ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    // An immediate purge on unregistering is refused with 11. An infinite delay, which asks for no
    // purge, is accepted, and so is a null pointer.
    EXPECT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay(base_, &history_, &zero), 11);
    EXPECT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay(base_, &history_, &infinite), 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay(base_, &history_, nullptr), 0);

    // For disposed instances the choice is between zero and infinite. A finite delay such as 5 s
    // and a negative one are refused, and the stored setting stays as it was.
    EXPECT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(base_, &history_, &five), 11);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&history_.property.autopurgeDisposedInstancesDelay)) << "kept";
    const struct ORXNtpTime negative = {-1, 0};
    EXPECT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(base_, &history_, &negative), 11);

    for (uint8_t k : {1, 2}) ASSERT_EQ(registerKey(k), 0);
    // The flag is set in the table by plain SQL, so nothing in the history has counted these two
    // instances as disposed. A count of 2 afterwards can only come from reading the table.
    ASSERT_TRUE(run("UPDATE WI" + suffix() + " SET disposed = 1"));
    history_.disposedInstanceCacheInUse = 0;
    // The cache has room for 8 keys, more than the two disposed instances, so the fill is not cut
    // short.
    history_.attributes.disposedCacheMaxSize = 8;
    // The step from infinite to zero is what starts the key cache in the database mode.
    ASSERT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(base_, &history_, &zero), 0)
        << logtest::allLogged();
    EXPECT_EQ(history_.property.autopurgeDisposedInstancesDelay.sec, 0);
    if (GetParam()) {
        EXPECT_EQ(history_.disposedInstanceCacheInUse, 0) << "the in-memory state keeps no key cache";
    } else {
        EXPECT_EQ(history_.disposedInstanceCacheInUse, 1);
        EXPECT_EQ(history_.disposedInstances.count, 2) << "filled from the instance table";
        EXPECT_EQ(history_.disposedInstances.disposedCount, 2);
        // The table now contradicts the cache. Because the delay does not change with the next
        // call, the cache is not read again and keeps its 2 entries.
        ASSERT_TRUE(run("UPDATE WI" + suffix() + " SET disposed = 0"));
        ASSERT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(base_, &history_, &zero), 0);
        EXPECT_EQ(history_.disposedInstances.count, 2) << "a second zero does not refill it";
    }
    ASSERT_EQ(WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(base_, &history_, &infinite), 0);
    EXPECT_EQ(history_.disposedInstanceCacheInUse, 0) << "freed";
    if (!GetParam()) {
        // A count of -1 means unknown, unlike 0, which would claim that there are no disposed
        // instances.
        EXPECT_EQ(history_.disposedInstances.disposedCount, -1) << "the walks read the database again";
    }
}

TEST_P(OdbcSettingsTest, ADeadlinePeriodChangeMovesEveryNextDeadline)
{
    history_.state.limits.deadlinePeriod = at(1);
    // Both instances register at 100 s under a period of 1 s, which gives 101.
    for (uint8_t k : {1, 2}) ASSERT_EQ(registerKey(k, 100), 0); /* next deadline 101 */
    ASSERT_EQ(instanceOf(1)->nextDeadlineSec, 101);
    ASSERT_EQ(storedDeadlines(), "101\n101\n");
    struct ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    // The steps build on each other, starting from 101. The call shifts deadlines by the
    // difference of the periods: 101 + (3 - 1) = 103, then 103 - 3 = 100 for an infinite period,
    // then 100 + 2 = 102. Storing the base time under an infinite period is what allows a later
    // finite one to be added.
    const struct {
        struct ORXNtpTime period;
        int64_t expected; /* from 101 */
    } steps[] = {
        {at(3), 103},    /* 1 s -> 3 s: + 2 s */
        {at(3), 103},    /* the same period: nothing moves */
        {infinite, 100}, /* 3 s -> infinite: the time the period counts from */
        {at(2), 102},    /* infinite -> 2 s */
    };
    for (const auto &step : steps) {
        ASSERT_EQ(WriterHistoryOdbcPlugin_setDeadline(base_, &history_, &step.period), 0) << logtest::allLogged();
        EXPECT_EQ(instanceOf(1)->nextDeadlineSec, step.expected);
        EXPECT_EQ(instanceOf(2)->nextDeadlineSec, step.expected);
        const std::string row = std::to_string(step.expected) + "\n";
        // The instance and its row must agree after each step. Both rows are equal because both
        // instances registered at the same time.
        EXPECT_EQ(storedDeadlines(), row + row);
    }
    EXPECT_EQ(history_.state.limits.deadlinePeriod.sec, 2);
}

TEST_P(OdbcSettingsTest, TheDeadlineCheckReportsTheMissedInstancesAndTheEarliestDeadline)
{
    int32_t missed = -1;
    struct MIGRtpsKeyHash keyHash;
    struct ORXNtpTime earliest = {};
    const struct ORXNtpTime five = at(5);
    history_.state.limits.deadlinePeriod = at(1);
    // With no instance the outputs are still written: the earliest deadline becomes infinite and
    // the key hash gets its length of 16.
    ASSERT_EQ(WriterHistoryOdbcPlugin_checkDeadline(base_, &missed, &keyHash, &earliest, &history_, &five), 0);
    EXPECT_EQ(missed, 0) << "no instance";
    EXPECT_TRUE(ORXNtpTime_isInfinite(&earliest));
    EXPECT_EQ(keyHash.length, 16u);

    // The keys are registered out of order on purpose. Key 3 is neither the first nor the last, so
    // reporting it shows that the greatest hash is chosen and not the latest row.
    for (uint8_t k : {1, 3, 2}) ASSERT_EQ(registerKey(k, 1), 0); /* next deadline 2 */
    ASSERT_EQ(registerKey(4, 10), 0);                            /* next deadline 11 */
    ASSERT_EQ(WriterHistoryOdbcPlugin_checkDeadline(base_, &missed, &keyHash, &earliest, &history_, &five), 0)
        << logtest::allLogged();
    EXPECT_EQ(missed, 3);
    EXPECT_EQ(keyHash.value[0], 3) << "the greatest missed key hash";
    EXPECT_EQ(keyHash.length, 16u);
    // A missed deadline restarts from now, giving 5 + 1 = 6, and not from the old deadline of 2.
    // The result is the smaller of this 6 and the untouched 11 of key 4.
    EXPECT_EQ(earliest.sec, 6) << "now + period, before 11";
    for (uint8_t k : {1, 2, 3}) EXPECT_EQ(instanceOf(k)->nextDeadlineSec, 6) << (int)k;
    // The rows are updated too, and key 4, which missed nothing, keeps its 11.
    EXPECT_EQ(storedDeadlines(), "6\n6\n6\n11\n");

    /* No registered, non-disposed instance left: the earliest deadline is
     * infinite. */
    ASSERT_TRUE(run("UPDATE WI" + suffix() + " SET registered = 0"));
    // The flag is cleared in the table and in the instances, so that the check sees it in either
    // mode.
    for (uint8_t k : {1, 2, 3, 4}) instanceOf(k)->registered = 0;
    const struct ORXNtpTime twenty = at(20);
    // At 20 s the stored deadlines 6 and 11 have both passed, but unregistered instances are not
    // counted as missed.
    ASSERT_EQ(WriterHistoryOdbcPlugin_checkDeadline(base_, &missed, &keyHash, &earliest, &history_, &twenty), 0);
    EXPECT_EQ(missed, 0);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&earliest));

    struct ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    history_.state.limits.deadlinePeriod = infinite;
    ASSERT_EQ(WriterHistoryOdbcPlugin_checkDeadline(base_, &missed, &keyHash, &earliest, &history_, &twenty), 0);
    EXPECT_EQ(missed, 0) << "an infinite period misses nothing";
    EXPECT_TRUE(ORXNtpTime_isInfinite(&earliest));
}

TEST_P(OdbcSettingsTest, CountEntriesOfEachKindReceiveTheirOwnCount)
{
    history_.state.nonReclaimableCount = 5;
    history_.state.protocolUnackedCount = 3;
    int32_t counts[3] = {};
    // The kind is read per entry: the all-sessions kind yields the non-reclaimable count and 0 the
    // protocol's unacknowledged count. The repeated first kind shows that the entries neither add
    // up nor share one answer.
    const int32_t kinds[3] = {ZEPH_WRITER_HISTORY_ALL_SESSIONS, 0, ZEPH_WRITER_HISTORY_ALL_SESSIONS};
    ASSERT_EQ(WriterHistoryOdbcPlugin_getNonReclaimableSamplesCount(base_, counts, &history_, 3, kinds), 0);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(counts[2], 5);
}

/* The owner's buffer callbacks: the encapsulation and the size they saw. */
int32_t settingsBufferEncapsulation = -1;
// The callbacks are plain functions without captures, so what they see goes into file-wide
// variables. They are shared by both parameter runs, and -1 stands for not yet called.
int32_t settingsBufferSize = -1;
// The value both get callbacks return: 1 hands out a buffer, 0 plays an owner that has none.
int32_t settingsBufferGive = 1;
int32_t getBufferByEncapsulation(void *, struct VRAKBuffer *buffer, uint16_t encapsulationId)
{
    settingsBufferEncapsulation = encapsulationId;
    buffer->length = 8;
    return settingsBufferGive;
}
int32_t getBufferBySize(void *, struct VRAKBuffer *buffer, int32_t size, int32_t)
{
    settingsBufferSize = size;
    buffer->length = size;
    return settingsBufferGive;
}
void returnBufferByEncapsulation(void *, struct VRAKBuffer *, uint16_t encapsulationId)
{
    // The added 100 tells a return from a get: encapsulation 2 is recorded as 2 when fetched and
    // as 102 when returned.
    settingsBufferEncapsulation = encapsulationId + 100;
}

TEST_P(OdbcSettingsTest, BatchingIsRefusedAndSerializationBuffersComeFromTheOwner)
{
    // All three batch calls answer 11 before they look at their arguments, which is why null
    // pointers will do here.
    EXPECT_EQ(WriterHistoryOdbcPlugin_flushBatch(base_, nullptr, nullptr, nullptr, nullptr, nullptr, &history_, 1,
                                                 nullptr, nullptr),
              11);
    EXPECT_EQ(WriterHistoryOdbcPlugin_addBatchSampleGroup(base_, nullptr, &history_, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(WriterHistoryOdbcPlugin_getBatchInProgress(base_, nullptr, &history_, 1, nullptr, 0, nullptr, 0, 0,
                                                         nullptr, nullptr, nullptr, nullptr, nullptr),
              11);
    EXPECT_TRUE(logtest::logged("supported"));

    const uint16_t parameters[2] = {2, 0}; /* the encapsulation id first */
    struct VRAKBuffer buffer = {};
    history_.notAllowed = 1; /* no entry check */
    history_.listener.getBufferWithParams = getBufferBySize;
    // With only the size callback set the request goes there and carries the size, 40.
    ASSERT_EQ(WriterHistoryOdbcPlugin_getSerializationBufferWithParams(base_, &buffer, &history_, 40, parameters), 0);
    EXPECT_EQ(settingsBufferSize, 40);
    // Once both callbacks are set, the one by encapsulation wins and gets the first parameter, 2,
    // instead of the size.
    history_.listener.getBuffer = getBufferByEncapsulation;
    ASSERT_EQ(WriterHistoryOdbcPlugin_getSerializationBufferWithParams(base_, &buffer, &history_, 40, parameters), 0);
    EXPECT_EQ(settingsBufferEncapsulation, 2) << "the encapsulation callback first";
    settingsBufferGive = 0;
    // A callback that hands out no buffer turns into the error 2 and a log message.
    EXPECT_EQ(WriterHistoryOdbcPlugin_getSerializationBufferWithParams(base_, &buffer, &history_, 40, parameters), 2);
    // Put back at once, because the variable outlives this test and the second mode runs with it.
    settingsBufferGive = 1;
    EXPECT_TRUE(logtest::logged("serialization buffer"));
    history_.listener.returnBuffer = returnBufferByEncapsulation;
    EXPECT_EQ(WriterHistoryOdbcPlugin_returnSerializationBufferWithParams(base_, &buffer, &history_, parameters), 0);
    EXPECT_EQ(settingsBufferEncapsulation, 102);
}

INSTANTIATE_TEST_SUITE_P(Modes, OdbcSettingsTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t> &caseInfo) {
                             return std::string(caseInfo.param ? "InMemory" : "Database");
                         });

} // namespace
