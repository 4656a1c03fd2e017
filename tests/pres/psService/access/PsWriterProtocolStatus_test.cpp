/* Writer protocol statuses over stand-in protocol writer services: sums
 * over the sessions and the best-effort and reliable writers, the reliable
 * writer's own values from session 0, reset passed on, set into session 0
 * so that a get returns the values set, the best-effort bypass, and a
 * failing service. */
#include <gtest/gtest.h>

#include <string.h>

#include <map>

#include "commend/facade/ProtocolService.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"

namespace {

/* A protocol writer service keeping statistics per writer reference. */
struct StatisticsService {
    // The callbacks get a COMMENDWriterService pointer and cast it back to StatisticsService,
    // which works only while this member stays first in the struct.
    COMMENDWriterService parent;
    // Keyed by the address of the weak reference, not by its content, so a test reaches a record
    // only through the same reference the operation passes. Looking up a reference with no record
    // creates a zeroed one, which therefore adds nothing to a sum.
    std::map<const VRAKWeakReference *, COMMENDWriterServiceLocalWriterStatistics> local;
    std::map<const VRAKWeakReference *, COMMENDWriterServiceMatchedSubscriptionStatistics> matched;
    std::map<const VRAKWeakReference *, COMMENDWriterServiceMatchedSubscriptionStatistics> byLocator;
    uint32_t lastPort = 0;
    MIGRtpsGuid lastGuid{};
    // Only the two local-statistics callbacks look at this flag and count into calls. The
    // matched-subscription callbacks neither fail nor count.
    bool fail = false;
    int32_t calls = 0;

    StatisticsService()
    {
        // Operations that are not installed below stay null, so a test can only exercise paths
        // that use the six callbacks set here.
        memset(&parent, 0, sizeof(parent));
        // A lambda without captures converts to a plain function pointer, so the object has to be
        // recovered from the service argument.
        parent.getLocalWriterStatistics = [](COMMENDWriterService *s, COMMENDWriterServiceLocalWriterStatistics *out,
                                             const VRAKWeakReference *ref, int32_t clear, VRAKWorker *) -> int32_t {
            auto *self = reinterpret_cast<StatisticsService *>(s);
            // Counted before the failure check, so calls includes refused calls and a count of
            // zero proves that the service was not asked at all.
            ++self->calls;
            if (self->fail) return 0;
            // A reference, so that a reset acts on the stored record. The copy to the caller comes
            // before the clearing, and the caller still sees the changes that this same call
            // resets.
            COMMENDWriterServiceLocalWriterStatistics &stored = self->local[ref];
            *out = stored;
            if (clear) COMMENDWriterServiceStatistics_clearChanges(&stored.samplesPushedCount);
            return 1;
        };
        parent.setLocalWriterStatistics = [](COMMENDWriterService *s,
                                             const COMMENDWriterServiceLocalWriterStatistics *in,
                                             const VRAKWeakReference *ref, VRAKWorker *) -> int32_t {
            auto *self = reinterpret_cast<StatisticsService *>(s);
            ++self->calls;
            if (self->fail) return 0;
            // Replaces the whole record, changes included. Nothing of the earlier values is
            // merged, which is what lets a test see whether an operation wrote here.
            self->local[ref] = *in;
            return 1;
        };
        parent.getMatchedSubscriptionStatistics =
            [](COMMENDWriterService *s, COMMENDWriterServiceMatchedSubscriptionStatistics *out, const MIGRtpsGuid *guid,
               const VRAKWeakReference *ref, int32_t, VRAKWorker *) -> int32_t {
            auto *self = reinterpret_cast<StatisticsService *>(s);
            // The guid is only remembered for the test to compare. Records are kept per weak
            // reference, so two remote readers asked about through one writer reference would
            // share a record. The reset argument is ignored here.
            self->lastGuid = *guid;
            *out = self->matched[ref];
            return 1;
        };
        parent.setMatchedSubscriptionStatistics =
            [](COMMENDWriterService *s, const COMMENDWriterServiceMatchedSubscriptionStatistics *in,
               const MIGRtpsGuid *guid, const VRAKWeakReference *ref, VRAKWorker *) -> int32_t {
            auto *self = reinterpret_cast<StatisticsService *>(s);
            self->lastGuid = *guid;
            self->matched[ref] = *in;
            return 1;
        };
        /* By locator: adds into the caller's record, as the services do. */
        parent.getMatchedSubscriptionStatisticsByLocator =
            [](COMMENDWriterService *s, COMMENDWriterServiceMatchedSubscriptionStatistics *inOut,
               const ORXNetioLocator *locator, const VRAKWeakReference *ref, int32_t clear, VRAKWorker *) -> int32_t {
            auto *self = reinterpret_cast<StatisticsService *>(s);
            self->lastPort = locator->port;
            COMMENDWriterServiceMatchedSubscriptionStatistics &stored = self->byLocator[ref];
            // Both records are walked as a run of int64_t starting at samplesPushedCount. This
            // needs that field to be first and the whole record to consist of 64-bit counters. A
            // field of another size would break the addition.
            int64_t *to = &inOut->samplesPushedCount;
            const int64_t *from = &stored.samplesPushedCount;
            for (size_t i = 0; i < sizeof(stored) / sizeof(int64_t); ++i) to[i] += from[i];
            // Clears the changes in the stored record only. The sums already added to the caller's
            // record keep them.
            if (clear) COMMENDWriterServiceStatistics_clearChanges(&stored.samplesPushedCount);
            return 1;
        };
        parent.setMatchedSubscriptionStatisticsByLocator =
            [](COMMENDWriterService *s, const COMMENDWriterServiceMatchedSubscriptionStatistics *in,
               const ORXNetioLocator *locator, const VRAKWeakReference *ref, VRAKWorker *) -> int32_t {
            auto *self = reinterpret_cast<StatisticsService *>(s);
            self->lastPort = locator->port;
            self->byLocator[ref] = *in;
            return 1;
        };
    }
};

// Builds a record whose count shows up in both the sample and the fragment totals, while own goes
// into a counter that belongs to the reliable writer alone. The other fields are zero, so a sum in
// a test depends only on the arguments.
COMMENDWriterServiceLocalWriterStatistics pushed(int64_t count, int64_t change, int64_t own = 0)
{
    COMMENDWriterServiceLocalWriterStatistics s;
    memset(&s, 0, sizeof(s));
    s.samplesPushedCount = count;
    s.samplesPushedCountChange = change;
    s.fragmentsPushedCount = count;
    s.reliableWriterCounters[0] = own;
    return s;
}

class PsWriterProtocolStatusTest : public prestest::PresLogTest {
protected:
    // The summing tests fill records for sessions 0 and 1, so the writer must have more than one
    // session. The function returns void because the ASSERT macros leave it with a plain return.
    void start(int32_t reliabilityKind, int32_t bypass = 0)
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = reliabilityKind;
        settings.topicQuerySession = true;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &bestEffort_.parent;
        rig_.service.reliableWriterService = &reliable_.parent;
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->bestEffortServiceBypass = bypass; }));
    }
    void TearDown() override
    {
        rig_.finish();
        PresLogTest::TearDown();
    }
    /* Set a record over earlier values, read it back whole. */
    void checkSetThenGet()
    {
        // The earlier values differ from the new ones and from each other, so a leftover shows in
        // the result. With both services in use, a reliable record left at 50 would make the get
        // return 58 instead of 8.
        reliable_.local[rel(0)] = pushed(50, 5);
        bestEffort_.local[be(0)] = pushed(60, 6);
        const COMMENDWriterServiceLocalWriterStatistics set = pushed(8, 4);
        ASSERT_EQ(PRESPsWriter_setDataWriterProtocolStatus(&rig_.writer, &set, rig_.worker), 1);
        PRESDataWriterProtocolStatus got;
        // Read without reset. The change of 4 comes back as well, because a set stores the change
        // counters along with the totals.
        ASSERT_EQ(PRESPsWriter_getDataWriterProtocolStatus(&rig_.writer, &got, 0, rig_.worker), 1);
        EXPECT_EQ(got.samplesPushedCount, 8);
        EXPECT_EQ(got.samplesPushedCountChange, 4);
    }
    const VRAKWeakReference *be(int i) const { return &rig_.commendRefs[i].bestEffort; }
    const VRAKWeakReference *rel(int i) const { return &rig_.commendRefs[i].reliable; }

    // Members are destroyed in reverse order, so both services are already gone when rig_ is
    // destroyed. Its use of their addresses has to end with finish() in TearDown.
    psrig::Rig rig_;
    StatisticsService bestEffort_;
    StatisticsService reliable_;
};

TEST_F(PsWriterProtocolStatusTest, aReliableWriterSumsEverySessionAndBothServices)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    // Each record contributes a distinct amount, 1 + 2 + 10 + 20 = 33, so leaving out or doubling
    // one of the four changes the total.
    bestEffort_.local[be(0)] = pushed(1, 1);
    bestEffort_.local[be(1)] = pushed(2, 2);
    reliable_.local[rel(0)] = pushed(10, 10, 7);
    // The 99 is a marker for session 1. If the reliable writer's own counters were summed like the
    // others, the status would show 106, and if the last session won, it would show 99.
    reliable_.local[rel(1)] = pushed(20, 20, 99);
    PRESDataWriterProtocolStatus status;
    ASSERT_EQ(PRESPsWriter_getDataWriterProtocolStatus(&rig_.writer, &status, 0, rig_.worker), 1);
    EXPECT_EQ(status.samplesPushedCount, 33);
    EXPECT_EQ(status.samplesPushedCountChange, 33);
    EXPECT_EQ(status.fragmentsPushedCount, 33);
    EXPECT_EQ(status.reliableWriterCounters[0], 7); /* session 0's reliable writer only */

    /* reset goes on to every service: the totals stay, the changes go. */
    ASSERT_EQ(PRESPsWriter_getDataWriterProtocolStatus(&rig_.writer, &status, 1, rig_.worker), 1);
    // This second read is the one that proves the reset. The call before it received values copied
    // before the clearing, so its own changes would still be 33.
    ASSERT_EQ(PRESPsWriter_getDataWriterProtocolStatus(&rig_.writer, &status, 0, rig_.worker), 1);
    EXPECT_EQ(status.samplesPushedCount, 33);
    EXPECT_EQ(status.samplesPushedCountChange, 0);
}

TEST_F(PsWriterProtocolStatusTest, aBestEffortWriterAsksOnlyTheBestEffortService)
{
    start(0);
    // Both services hold values, so 3 rather than 13 shows that the reliable record is left out.
    // The marker 7 must not appear either, and the counter reads 0.
    bestEffort_.local[be(0)] = pushed(3, 3);
    reliable_.local[rel(0)] = pushed(10, 10, 7);
    PRESDataWriterProtocolStatus status;
    ASSERT_EQ(PRESPsWriter_getDataWriterProtocolStatus(&rig_.writer, &status, 0, rig_.worker), 1);
    EXPECT_EQ(status.samplesPushedCount, 3);
    EXPECT_EQ(status.reliableWriterCounters[0], 0);
    EXPECT_EQ(reliable_.calls, 0);
}

TEST_F(PsWriterProtocolStatusTest, aGetReturnsTheValuesSetOnAReliableWriter)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    checkSetThenGet();
    // The values go to one service and zeros to the other, so the later sum is 8 + 0. Writing the
    // record to both would make a get return 16.
    EXPECT_EQ(bestEffort_.local[be(0)].samplesPushedCount, 8);
    EXPECT_EQ(reliable_.local[rel(0)].samplesPushedCount, 0); /* the empty record */
}

TEST_F(PsWriterProtocolStatusTest, aReliableWriterBypassingBestEffortKeepsTheValuesInItsReliableWriter)
{
    // With the bypass on, the best-effort service is neither read nor written, so the values have
    // to land in the reliable writer, where the other reliable case stores zeros.
    start(PRES_PS_RELIABILITY_RELIABLE, 1);
    checkSetThenGet();
    EXPECT_EQ(bestEffort_.calls, 0);
    EXPECT_EQ(reliable_.local[rel(0)].samplesPushedCount, 8);
}

TEST_F(PsWriterProtocolStatusTest, aGetReturnsTheValuesSetOnABestEffortWriter)
{
    start(0);
    checkSetThenGet();
    // checkSetThenGet puts 50 straight into the reliable map, which is not a call. The count stays
    // zero only if neither the set nor the get reaches the reliable service.
    EXPECT_EQ(reliable_.calls, 0);
}

TEST_F(PsWriterProtocolStatusTest, matchedSubscriptionStatusesGoByTheRemoteReader)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    MIGRtpsGuid guid{1, 2, 3, 0x107};
    COMMENDWriterServiceMatchedSubscriptionStatistics set;
    memset(&set, 0, sizeof(set));
    set.samplesPushedCount = 4;
    // A counter of the reliable writer's own, set next to a summed one, so the two kinds can be
    // followed separately through the get.
    set.reliableWriterCounters[1] = 12;
    ASSERT_EQ(PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatus(&rig_.writer, &set, &guid, rig_.worker), 1);
    EXPECT_EQ(bestEffort_.lastGuid.objectId, 0x107u);
    EXPECT_EQ(reliable_.matched[rel(0)].samplesPushedCount, 0); /* the empty record */
    // The set left the reliable record zeroed, so the 12 is put there by hand for the get to find.
    // The pushed count needs no such help, since it is the sum 4 + 0.
    reliable_.matched[rel(0)].reliableWriterCounters[1] = 12;
    PRESMatchedSubscriptionProtocolStatus got;
    ASSERT_EQ(PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatus(&rig_.writer, &got, &guid, 0, rig_.worker),
              1);
    EXPECT_EQ(got.samplesPushedCount, 4);
    EXPECT_EQ(got.reliableWriterCounters[1], 12);
    EXPECT_EQ(reliable_.lastGuid.objectId, 0x107u);
}

TEST_F(PsWriterProtocolStatusTest, theByLocatorStatusSumsEverySessionAndBothServicesAndSetsSessionZero)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    // The same number goes into a total, its change and a byte counter, so one sum checks three
    // fields. The pulled fragments get their own numbers because they come back under another
    // name.
    auto counters = [](int64_t pushed, int64_t pulledFragments) {
        COMMENDWriterServiceMatchedSubscriptionStatistics s;
        memset(&s, 0, sizeof(s));
        s.samplesPushedCount = pushed;
        s.samplesPushedCountChange = pushed;
        s.gapsSentBytes = pushed;
        s.reserved[0] = pulledFragments; /* the reliable writer's pulled fragments */
        return s;
    };
    bestEffort_.byLocator[be(0)] = counters(1, 0);
    bestEffort_.byLocator[be(1)] = counters(2, 0);
    reliable_.byLocator[rel(0)] = counters(10, 3);
    reliable_.byLocator[rel(1)] = counters(20, 4);
    ORXNetioLocator locator;
    memset(&locator, 0, sizeof(locator));
    locator.port = 7411;
    PRESMatchedSubscriptionLocatorProtocolStatus status;
    ASSERT_EQ(PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &status, &locator, 1,
                                                                                   rig_.worker),
              1);
    EXPECT_EQ(status.samplesPushedCount, 33);
    EXPECT_EQ(status.samplesPushedCountChange, 33);
    EXPECT_EQ(status.gapsSentBytes, 33);
    // Summed over the sessions, 3 + 4, unlike the reliable writer's own counters in the local
    // status, which come from session 0 alone.
    EXPECT_EQ(status.fragmentsPulledCount, 7);
    EXPECT_EQ(bestEffort_.lastPort, 7411u);
    EXPECT_EQ(reliable_.lastPort, 7411u);
    /* Reset went on to every service. */
    ASSERT_EQ(PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &status, &locator, 0,
                                                                                   rig_.worker),
              1);
    // The status still holds 33 from the first read, and the services add to what they are given.
    // The operation therefore has to start from zeros, or this total would be 66.
    EXPECT_EQ(status.samplesPushedCount, 33);
    EXPECT_EQ(status.samplesPushedCountChange, 0);

    /* Set: session 0 only, the caller's counters to the best-effort writer. */
    PRESMatchedSubscriptionLocatorProtocolStatus set;
    memset(&set, 0, sizeof(set));
    set.samplesPushedCount = 5;
    // The public field name corresponds to a reserved slot of the service's record. The value 8 is
    // looked up below in reserved[3].
    set.nackFragmentsReceivedBytes = 8;
    ASSERT_EQ(
        PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &set, &locator, rig_.worker),
        1);
    EXPECT_EQ(bestEffort_.byLocator[be(0)].samplesPushedCount, 5);
    EXPECT_EQ(bestEffort_.byLocator[be(0)].reserved[3], 8);
    EXPECT_EQ(reliable_.byLocator[rel(0)].samplesPushedCount, 0); /* the empty record */
    // Session 1 keeps its totals of 2 and 20. The earlier reset cleared only changes, and the set
    // must not touch this session.
    EXPECT_EQ(bestEffort_.byLocator[be(1)].samplesPushedCount, 2);
    EXPECT_EQ(reliable_.byLocator[rel(1)].samplesPushedCount, 20);
}

TEST_F(PsWriterProtocolStatusTest, aFailingServiceFailsTheOperation)
{
    start(PRES_PS_RELIABILITY_RELIABLE);
    // Only the reliable service fails while the best-effort one keeps answering, so one refusal
    // out of several calls is enough to make the whole operation return 0. The contents of status
    // are not checked after that.
    reliable_.fail = true;
    PRESDataWriterProtocolStatus status;
    EXPECT_EQ(PRESPsWriter_getDataWriterProtocolStatus(&rig_.writer, &status, 0, rig_.worker), 0);
    EXPECT_TRUE(logged("srw getLocalWriterStatistics"));
    // A record with real values, so the refused set is an ordinary one. Get and set each log the
    // name of the callback that refused, which is how the two failures are told apart.
    const COMMENDWriterServiceLocalWriterStatistics set = pushed(1, 1);
    EXPECT_EQ(PRESPsWriter_setDataWriterProtocolStatus(&rig_.writer, &set, rig_.worker), 0);
    EXPECT_TRUE(logged("srw setLocalWriterStatistics"));
}

} // namespace
