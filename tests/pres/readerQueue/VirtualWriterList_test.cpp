// Virtual writer list: commit order across physical writers and gaps, the
// readiness of a new sample, endpoint-group quorum, virtual heartbeat
// information, remote writers of a group, and what failed calls (exhausted
// arrays, every failing allocation) leave behind.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "VirtualWriterTestSupport.h"
#include "support/AllocFailureWalk.h"

namespace {

using namespace vwltest;

// Drives the list on one thread with no running timers: a test makes a list from a property set,
// delivers samples from numbered physical writers to one virtual writer, and compares what commits
// with a comma-separated string. Where a wait has to end, the test makes the change itself, by
// marking the sample ready or by calling the list. A recording listener keeps the reports of
// waits, and its answer decides whether a wait counts as scheduled. The failure tests compare
// snapshots of the list taken before and after a call.
class VirtualWriterListTest : public VirtualWriterFixture {};

/* Writer 1 delivers 1, 2 and 4; writer 2 delivers 1 and 2 and then announces
 * 3 (or only 2) in its heartbeat. */
struct GapCase {
    const char *name;
    // 3 means writer 2 still has the missing sample to send; 2 means it has nothing beyond what it
    // delivered.
    int64_t writer2Announces;
    bool writer2DeliversThree;      /* else the data-availability time-out fires */
    const char *committedAfterFour; /* before the gap is dealt with */
    const char *committedAtEnd;
};

TEST_F(VirtualWriterListTest, CommitsInVirtualOrderAndHoldsSamplesBehindAGap)
{
    // In both cases 4 is held because 3 has not come. In the first, delivering 3 frees "3,4"; in
    // the second nobody sends 3, and ending the wait of 4 frees it alone.
    const GapCase cases[] = {
        {"announced 3, delivered", 3, true, "", "3,4"},
        {"announced 2, time-out", 2, false, "", "4"},
    };
    for (const GapCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(make(property()), nullptr);
        // The recorder outlives each list, so calls from the case before would spoil the
        // comparison with "sample 4".
        recorder_.calls.clear();
        PRESReaderQueueVirtualWriter *vw = writer();
        ASSERT_NE(vw, nullptr);
        ASSERT_NE(deliver(vw, SampleArgs(1, 1)), nullptr);
        ASSERT_NE(deliver(vw, SampleArgs(2, 1)), nullptr);
        ASSERT_NE(deliver(vw, SampleArgs(1, 2)), nullptr);
        ASSERT_NE(deliver(vw, SampleArgs(2, 2)), nullptr);
        // Both writers sent 1 and 2, yet each number commits once, because equal virtual numbers
        // share a virtual sample.
        EXPECT_EQ(commit(vw), "1,2");

        // This is the GUID that SampleArgs gives to physical writer 2.
        const MIGRtpsGuid second = guid(2, 0x0101u);
        PRESReaderQueuePhysicalWriter *pw2 = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &second);
        ASSERT_NE(pw2, nullptr);
        // The first number is where writer 2's information starts: 3 says that it is done with
        // everything up to 2. The second is the last number it announces, so 3 to 3 leaves one
        // sample to come and 3 to 2 leaves none.
        const PRESReaderQueueVirtualWriterInfo info = {sn(3), sn(c.writer2Announces), kUnknownSn, kUnknownSn};
        const VRAKSequenceNumber lastAvailable = sn(c.writer2Announces);
        PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw2, &info, &lastAvailable);

        PRESReaderQueueVirtualSample *four = deliver(vw, SampleArgs(1, 4));
        ASSERT_NE(four, nullptr);
        EXPECT_EQ(four->ready, PRES_VIRTUAL_SAMPLE_WAITING);
        EXPECT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(list_), four);
        // One call in all: samples 1 and 2 arrived in order and had no wait to report.
        EXPECT_EQ(recorder_.calls, std::vector<std::string>{"sample 4"});
        EXPECT_EQ(commit(vw), c.committedAfterFour);

        if (c.writer2DeliversThree) {
            ASSERT_NE(deliver(vw, SampleArgs(2, 3)), nullptr);
        } else {
            /* What the service does when the time-out fires. */
            four->ready = PRES_VIRTUAL_SAMPLE_READY;
            // Marking the sample ready does not unlink it, so the wait is ended in two steps.
            PRESReaderQueueVirtualWriterList_removeVirtualSampleFromDataAvailabilityTimeoutList(list_, four);
        }
        EXPECT_EQ(commit(vw), c.committedAtEnd);
        // In the first case nobody removed 4 from the time-out list by hand; committing it has to
        // do so.
        EXPECT_EQ(list_->dataAvailabilityList.size, 0);
    }
}

/* A sample behind a gap: ready at once, or waiting (in the list, with the
 * listener asked) depending on the time-out and the listener's answer. */
TEST_F(VirtualWriterListTest, ReadinessOfASampleBehindAGap)
{
    // Sample 5 is the first one of a new writer, so 1 to 4 are missing. A zero time-out makes it
    // ready without asking the listener, and an infinite one holds it without listing it. A finite
    // one lists it and asks the listener, if there is one. When the listener answers 0, no event
    // will end the wait, so the sample becomes ready at once although it is still listed.
    struct Case {
        const char *name;
        ORXNtpTime timeout;
        bool listener;
        int32_t answer;
        int32_t ready;
        int32_t inList;
        size_t calls;
        const char *logged;
    } const cases[] = {
        {"zero time-out", {0, 0}, true, 1, 1, 0, 0, nullptr},
        {"finite, scheduled", {1, 0}, true, 1, 0, 1, 1, nullptr},
        {"finite, scheduling failed", {1, 0}, true, 0, 1, 1, 1, "virtual sample data availability timeout event"},
        {"finite, no listener", {1, 0}, false, 1, 0, 1, 0, nullptr},
        {"infinite", {0xFFFFFFFFLL, 0}, true, 1, 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PRESReaderQueueVirtualWriterListProperty p = property();
        p.dataAvailabilityTimeout = c.timeout;
        ASSERT_NE(make(p, c.listener), nullptr);
        recorder_.calls.clear();
        recorder_.answer = c.answer;
        // Otherwise a message logged by the case before could satisfy the check below.
        logtest::clearCaptured();
        PRESReaderQueueVirtualWriter *vw = writer();
        PRESReaderQueueVirtualSample *s = deliver(vw, SampleArgs(1, 5));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ready, c.ready);
        EXPECT_EQ(list_->dataAvailabilityList.size, c.inList);
        EXPECT_EQ(recorder_.calls.size(), c.calls);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
        /* A ready sample behind a gap commits once nothing else may fill it. */
        EXPECT_EQ(commit(vw), c.ready ? "5" : "");
    }
}

/* Two groups, quorum 2 of "alpha" and 1 of "beta": the writer waits until
 * three matching writers are there and waits again when one goes. */
TEST_F(VirtualWriterListTest, EndpointGroupQuorumMovesTheWaitingStates)
{
    char alpha[] = "alpha";
    char beta[] = "beta";
    PRESEndpointGroup groups[] = {{alpha, 2}, {beta, 1}};
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.endpointAvailabilityTimeout = {1, 0};
    p.requiredMatchedEndpointGroups = {2, 2, groups};
    ASSERT_NE(make(p), nullptr);
    PRESReaderQueueVirtualWriter *vw = writer();
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInEndpointAvailabilityTimeoutList(list_), vw);
    // A new writer has no matched endpoints, so its first report is "lost", before any physical
    // writer is known.
    EXPECT_EQ(recorder_.calls, std::vector<std::string>{"lost"});

    // After writers 1 and 2, alpha has 1 of 2 and beta 1 of 1; gamma is in neither group and
    // changes nothing. Writer 4 brings alpha to 2, and the virtual writer moves from the endpoint
    // list to the initial-data list. Removing 3 has no effect, removing 1 puts alpha back to 1 and
    // the wait starts again, and writer 5 meets the quorum a second time.
    struct Step {
        const char *action; /* "+" assert, "-" remove */
        uint32_t writerId;
        const char *role;
        const char *state; /* endpointsReady, initialDataReady, allGroupsMatched, lists ea/ida */
        const char *lastCall;
    } const steps[] = {
        {"+", 1, "alpha", "000 ea1 ida0", "lost"},       {"+", 2, "beta", "000 ea1 ida0", "lost"},
        {"+", 3, "gamma", "000 ea1 ida0", "lost"},       {"+", 4, "alpha", "101 ea0 ida1", "discovered"},
        {"-", 3, nullptr, "101 ea0 ida1", "discovered"}, {"-", 1, nullptr, "000 ea1 ida0", "lost"},
        {"+", 5, "alpha", "101 ea0 ida1", "discovered"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.action) + std::to_string(s.writerId));
        if (s.action[0] == '+') {
            // The call takes the GUID and the role from the arguments; no sample is delivered, so
            // initialDataReady stays 0 throughout the steps.
            SampleArgs args(s.writerId, 1, s.role);
            int32_t reason = 0;
            int32_t existed = -1;
            ASSERT_NE(PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, &existed, &args.params), nullptr);
            EXPECT_EQ(existed, 0);
        } else {
            const MIGRtpsGuid g = guid(s.writerId, 0x0101u);
            EXPECT_EQ(PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &g), 1);
        }
        const std::string state = std::to_string(vw->endpointsReady) + std::to_string(vw->initialDataReady) +
                                  std::to_string(vw->allGroupsMatched) + " ea" +
                                  std::to_string(list_->endpointAvailabilityList.size) + " ida" +
                                  std::to_string(list_->initialDataAvailabilityList.size);
        EXPECT_EQ(state, s.state);
        // A step that moves no state adds no report, so the last call stays the one from the step
        // before.
        EXPECT_EQ(recorder_.calls.back(), s.lastCall);
    }
    /* The initial-data time-out fires: ready for good. */
    PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(vw);
    // The sum is 3 only if all three flags are 1.
    EXPECT_EQ(vw->endpointsReady + vw->initialDataReady + vw->allGroupsMatched, 3);
    EXPECT_EQ(list_->endpointAvailabilityList.size + list_->initialDataAvailabilityList.size, 0);
    const MIGRtpsGuid five = guid(5, 0x0101u);
    // Alpha is left with writer 4 alone, below its quorum of 2, so a writer still waiting would go
    // back to "000 ea1 ida0".
    EXPECT_EQ(PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &five), 1);
    EXPECT_EQ(vw->endpointsReady, 1) << "a writer that stopped waiting does not wait again";
    const MIGRtpsGuid unknown = guid(99, 0x0101u);
    EXPECT_EQ(PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &unknown), 0);
}

/* A writer joining mid-stream (first sample 10) commits nothing before its
 * group quorum is met; either the second writer of the group or the end of
 * the endpoint wait releases the sample. A zero endpoint time-out never
 * waits. */
TEST_F(VirtualWriterListTest, QuorumHoldsSamplesUntilMetOrTimedOut)
{
    char alpha[] = "alpha";
    PRESEndpointGroup groups[] = {{alpha, 2}};
    for (const char *release : {"second writer", "time-out", "zero time-out"}) {
        SCOPED_TRACE(release);
        PRESReaderQueueVirtualWriterListProperty p = property();
        p.endpointAvailabilityTimeout = std::string(release) == "zero time-out" ? ORXNtpTime{0, 0} : ORXNtpTime{1, 0};
        // Sample 10 lies behind the missing 1 to 9; with no data wait, only the quorum can hold it
        // back.
        p.dataAvailabilityTimeout = {0, 0};
        p.requiredMatchedEndpointGroups = {1, 1, groups};
        ASSERT_NE(make(p), nullptr);
        PRESReaderQueueVirtualWriter *vw = writer();
        SampleArgs first(1, 10, "alpha");
        first.params.remoteReliabilityKind = 1; /* its information is complete */
        ASSERT_NE(deliver(vw, std::move(first)), nullptr);
        if (std::string(release) == "zero time-out") {
            EXPECT_EQ(commit(vw), "10");
            continue;
        }
        EXPECT_EQ(commit(vw), "");
        if (std::string(release) == "second writer") {
            // Brings the same virtual number, so the quorum is met and 10 still commits once.
            SampleArgs second(2, 10, "alpha");
            second.params.remoteReliabilityKind = 1;
            ASSERT_NE(deliver(vw, std::move(second)), nullptr);
        } else {
            PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(vw);
        }
        EXPECT_EQ(commit(vw), "10");
    }
}

/* The virtual heartbeat information on one physical writer. */
TEST_F(VirtualWriterListTest, WriterInformationMovesReceivedAndAnnouncedNumbers)
{
    // Each case starts from received and announced, applies info and lastAvailable, and names the
    // three numbers wanted after it. In the second case info starts at 6 and ends at 8, so
    // received becomes 6 - 1 = 5 and announced 8. In the third the writer's available RTPS numbers
    // end at 3, below its first relevant 10, so nothing up to 4 can still come from it and
    // received goes to 4. In the last it announces just 1 while 7 is available elsewhere, and all
    // three numbers go to 7.
    struct Case {
        const char *name;
        int64_t received, announced;
        PRESReaderQueueVirtualWriterInfo info;
        int64_t lastAvailable;
        int64_t firstRelevant;
        int64_t wantReceived, wantAnnounced, wantAvailable;
    } const cases[] = {
        {"unknown available only raises received", 2, 5, {sn(9), kUnknownSn, sn(1), sn(1)}, 9, 1, 5, 5, 0},
        {"a later received number", 2, 2, {sn(6), sn(8), kUnknownSn, kUnknownSn}, 8, 1, 5, 8, 8},
        {"writer no longer holds the gap", 2, 2, {sn(1), sn(4), sn(3), sn(3)}, 4, 10, 4, 4, 4},
        {"announced below received, later elsewhere", 3, 3, {sn(1), sn(1), kUnknownSn, kUnknownSn}, 7, 1, 7, 7, 7},
    };
    ASSERT_NE(make(property()), nullptr);
    PRESReaderQueueVirtualWriter *vw = writer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SampleArgs args(1, 1);
        // Has to be set before the physical writer is asserted, because the call gets it through
        // the parameters.
        args.firstRelevant = sn(c.firstRelevant);
        int32_t reason = 0;
        PRESReaderQueuePhysicalWriter *pw =
            PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, nullptr, &args.params);
        ASSERT_NE(pw, nullptr);
        // Written directly to give the case its starting point without delivering samples.
        pw->receivedVirtualSn = sn(c.received);
        pw->announcedVirtualSn = sn(c.announced);
        pw->availableVirtualSn = sn(0);
        const VRAKSequenceNumber last = sn(c.lastAvailable);
        PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw, &c.info, &last);
        EXPECT_EQ(VRAKSequenceNumber_toBits(&pw->receivedVirtualSn), (uint64_t)c.wantReceived);
        EXPECT_EQ(VRAKSequenceNumber_toBits(&pw->announcedVirtualSn), (uint64_t)c.wantAnnounced);
        EXPECT_EQ(VRAKSequenceNumber_toBits(&pw->availableVirtualSn), (uint64_t)c.wantAvailable);
        // The next case uses the same GUID; removing the writer makes it start as a new one with
        // its own first relevant number.
        EXPECT_EQ(PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &args.params.physicalGuid), 1);
    }
}

/* Writer 2 announced 3 but holds it no longer: its heartbeat moves the
 * committable frontier past the gap. */
TEST_F(VirtualWriterListTest, VirtualHeartbeatMovesTheCommittableFrontier)
{
    ASSERT_NE(make(property()), nullptr);
    PRESReaderQueueVirtualWriter *vw = writer();
    SampleArgs two(2, 2);
    // Chosen above the RTPS number 5 that the heartbeat below gives as writer 2's last available
    // one.
    two.firstRelevant = sn(10);
    ASSERT_NE(deliver(vw, SampleArgs(1, 1)), nullptr);
    ASSERT_NE(deliver(vw, std::move(two)), nullptr);
    ASSERT_NE(deliver(vw, SampleArgs(1, 4)), nullptr);
    const MIGRtpsGuid g2 = guid(2, 0x0101u);
    PRESReaderQueuePhysicalWriter *pw2 = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &g2);
    // Stands for an earlier announcement of 3, so that 4 has a reason to wait for writer 2.
    pw2->announcedVirtualSn = sn(3);
    EXPECT_EQ(commit(vw), "1,2");

    /* Information is complete on both, and writer 2's available RTPS numbers
     * end below its first relevant one. */
    const MIGRtpsGuid g1 = guid(1, 0x0101u);
    PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &g1)->infoComplete = 1;
    pw2->infoComplete = 1;
    // Virtual numbers 1 to 3 with RTPS numbers 5 to 5: since 5 is below the first relevant 10,
    // writer 2 will not send 3 any more. With both writers past the gap, 4 commits although its
    // wait was not ended by a time-out.
    const PRESReaderQueueVirtualWriterInfo info = {sn(1), sn(3), sn(5), sn(5)};
    const VRAKSequenceNumber last = sn(4);
    PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw2, &info, &last);
    EXPECT_EQ(commit(vw), "4");
}

/* Group-ordered access: the remote writers of the group are counted once
 * each, and writers of the group that share a virtual GUID feed one
 * virtual writer. */
TEST_F(VirtualWriterListTest, GroupRemoteWritersShareOneVirtualWriter)
{
    PRESReaderQueueVirtualWriterListProperty p = property();
    // The set of remote writers is kept with group access; the last check of this test shows the
    // call failing without it.
    p.accessScope = 2;
    ASSERT_NE(make(p), nullptr);
    const MIGRtpsGuid a = guid(1, 0x0101u);
    const MIGRtpsGuid b = guid(2, 0x0101u);
    // The count records changes, not members: adding a and b gives 2 and removing a gives 3.
    // Adding a writer that is present succeeds and removing an absent one does nothing, and
    // neither raises the count.
    struct Step {
        const char *op;
        const MIGRtpsGuid *g;
        uint64_t changes;
        int32_t existsA, existsB;
    } const steps[] = {
        {"+", &a, 1, 1, 0}, {"+", &a, 1, 1, 0}, {"+", &b, 2, 1, 1}, {"-", &a, 3, 0, 1}, {"-", &a, 3, 0, 1},
    };
    for (const Step &s : steps) {
        if (s.op[0] == '+') {
            EXPECT_EQ(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list_, s.g), 1);
        } else {
            PRESReaderQueueVirtualWriterList_removeRemoteWriter(list_, s.g);
        }
        EXPECT_EQ(list_->remoteWriterChangeCount, s.changes);
        EXPECT_EQ(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list_, &a), s.existsA);
        EXPECT_EQ(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list_, &b), s.existsB);
    }

    // Both calls name the same virtual GUID, so the second finds what the first made.
    PRESReaderQueueVirtualWriter *fromA = writer(50);
    PRESReaderQueueVirtualWriter *fromB = writer(50);
    ASSERT_EQ(fromA, fromB);
    ASSERT_NE(deliver(fromA, SampleArgs(1, 1)), nullptr);
    ASSERT_NE(deliver(fromB, SampleArgs(2, 2)), nullptr);
    ASSERT_NE(deliver(fromB, SampleArgs(2, 3)), nullptr);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_getVirtualWriterCount(list_), 1);
    EXPECT_EQ(fromA->physicalWriters.nodeCount, 2);
    // Sample 1 came from writer 1, samples 2 and 3 from writer 2; the one virtual writer merges
    // them into a single order.
    EXPECT_EQ(commit(fromA), "1,2,3");

    /* Without group access there is no remote-writer set. */
    ASSERT_NE(make(property()), nullptr);
    EXPECT_EQ(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list_, &a), 0);
}

/* The same virtual number from several writers shares one virtual sample;
 * beyond its array the call fails with the exhausted reason and changes
 * nothing (not even the new writer is kept). */
TEST_F(VirtualWriterListTest, PhysicalSamplesOfOneVirtualSampleAndAFullArray)
{
    ASSERT_NE(make(property()), nullptr);
    PRESReaderQueueVirtualWriter *vw = writer();
    PRESReaderQueueVirtualSample *s = deliver(vw, SampleArgs(1, 1));
    int32_t existed = -1;
    int32_t reason = 0;
    SampleArgs second(2, 1);
    // The second writer's copy of number 1 joins the sample already there, so the same pointer
    // comes back and existed is set.
    EXPECT_EQ(PRESReaderQueueVirtualWriter_assertVirtualSample(vw, &reason, &existed, nullptr, &second.params), s);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(s->physicalSampleCount, 2);
    EXPECT_EQ(s->physicalSamples[1].physicalWriter->guid.objectId, 2u);

    // Taken before writer 3 is known to the list, so the comparison also shows whether the failed
    // call left that writer behind.
    const std::string before = snapshot(list_);
    logtest::clearCaptured();
    EXPECT_EQ(deliver(vw, SampleArgs(3, 1), &reason), nullptr);
    EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED);
    EXPECT_TRUE(logtest::logged("!add physical sample")) << logtest::allLogged();
    EXPECT_EQ(snapshot(list_), before);
}

/* The physical sequence-number step kept with each physical sample. */
TEST_F(VirtualWriterListTest, PhysicalSampleStepFromThePreviousSample)
{
    ASSERT_NE(make(property()), nullptr);
    PRESReaderQueueVirtualWriter *vw = writer();
    // The step is the distance to the writer's previous physical number, counted from 0 for its
    // first sample: 5 - 0 = 5, 6 - 5 = 1, 9 - 6 = 3. The last distance, 2^33 - 9, does not fit and
    // is held at 0xFFFFFF.
    struct Case {
        int64_t virtualSn, physicalSn;
        int32_t step;
    } const cases[] = {{1, 5, 5}, {2, 6, 1}, {3, 9, 3}, {4, (int64_t)1 << 33, 0xFFFFFF}};
    for (const Case &c : cases) {
        PRESReaderQueueVirtualSample *s = deliver(vw, SampleArgs(1, c.virtualSn, nullptr, c.physicalSn));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->physicalSamples[0].snStep, c.step) << c.virtualSn;
    }
}

/* Group-ordered access: samples of a group coherent set waiting behind a gap
 * commit once every writer's part of the set is known. Writer 1 sends set 5
 * as virtual 3 and 4 (2 never comes), then set 6; writer 2 sends nothing of
 * set 5 and its next sample (set 6) tells whether it skipped any. */
TEST_F(VirtualWriterListTest, GroupCoherentSetCommitsOnceEveryWriterIsPast)
{
    // Writer 2's last physical number before set 6 is 10. Without a record, step 2 leaves one
    // number unseen (11) and the set still counts as complete; step 3 leaves two and it does not.
    // With a record of another set, one unseen number is already too many. A record of set 5
    // itself settles the matter by its count, whatever the step: 0 is complete, 3 is not, since
    // writer 2 delivered none of them.
    struct Case {
        const char *name;
        int64_t writer2Step; /* physical step of its set-6 sample */
        bool endRecord;      /* it carries an end-of-set record */
        int64_t endRecordSet;
        int32_t endRecordCount;
        int32_t wantReady; /* 2 complete, 1 incomplete */
    } const cases[] = {
        {"small step, no record", 2, false, 0, 0, PRES_VIRTUAL_SAMPLE_READY_COMPLETE_SET},
        {"skipped samples, no record", 3, false, 0, 0, PRES_VIRTUAL_SAMPLE_READY},
        {"record of another set, step 1", 1, true, 4, 0, PRES_VIRTUAL_SAMPLE_READY_COMPLETE_SET},
        {"record of another set, step 2", 2, true, 4, 0, PRES_VIRTUAL_SAMPLE_READY},
        {"record of this set, none sent", 5, true, 5, 0, PRES_VIRTUAL_SAMPLE_READY_COMPLETE_SET},
        {"record of this set, some sent", 1, true, 5, 3, PRES_VIRTUAL_SAMPLE_READY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PRESReaderQueueVirtualWriterListProperty p = property();
        p.accessScope = 2;
        // Made without a listener, so no wait is scheduled and what releases 3 and 4 is the state
        // of the set.
        ASSERT_NE(make(p, false), nullptr);
        PRESReaderQueueVirtualWriter *vw = writer();
        // A deque, because emplace_back leaves the addresses of earlier elements unchanged; a
        // vector would move them when it grows and leave the samples with dangling pointers.
        std::deque<SampleArgs> entries; /* the queue entries outlive the samples */
        PRESReaderQueueEndOfGroupCoherentSet end = {sn(c.endRecordSet), c.endRecordCount};
        auto send = [&](uint32_t w, int64_t v, int64_t set, int64_t physical) {
            SampleArgs &a = entries.emplace_back(w, v, nullptr, physical);
            a.coherentSet.groupCoherentSetSn = sn(set);
            a.params.remoteReliabilityKind = 1;
            if (w == 2 && c.endRecord) a.params.endOfGroupCoherentSet = &end;
            return PRESReaderQueueVirtualWriter_assertVirtualSample(vw, nullptr, nullptr, nullptr, &a.params);
        };
        // Also moves the frontier to 1, so the missing 2 is what 3 and 4 wait behind.
        ASSERT_NE(send(2, 1, 4, 10), nullptr); /* writer 2's previous physical sample */
        EXPECT_EQ(commit(vw), "1");
        ASSERT_NE(send(1, 3, 5, 1), nullptr);
        ASSERT_NE(send(1, 4, 5, 2), nullptr);
        EXPECT_EQ(commit(vw), "") << "writer 1 is not yet past the set";
        ASSERT_NE(send(1, 5, 6, 3), nullptr);
        EXPECT_EQ(commit(vw), "") << "writer 2 is not yet past the set";
        // With the set-6 sample from writer 2, both writers are past set 5 and it can be judged.
        ASSERT_NE(send(2, 6, 6, 10 + c.writer2Step), nullptr);
        PRESReaderQueueVirtualSample *three = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw);
        ASSERT_NE(three, nullptr);
        EXPECT_EQ(three->ready, c.wantReady);
        // Entries 1 and 2 are virtual samples 3 and 4. The verdict on the set is written back into
        // the queue's own entries, for every sample of the set and not just the first.
        EXPECT_EQ(entries[1].coherentSet.coherentSetState, c.wantReady);
        EXPECT_EQ(entries[2].coherentSet.coherentSetState, c.wantReady);
        EXPECT_EQ(VRAKSequenceNumber_toBits(&vw->lastCommittedGroupCoherentSetSn), 5u);
        EXPECT_EQ(commit(vw), "3,4") << "set 6 waits for its own end";
    }
}

// Turns on the optional parts together (endpoint groups, group access, application
// acknowledgement, response data) so that their allocations take part in the walk. The property
// points at the caller's groups array, which has to stay alive while the property is in use.
PRESReaderQueueVirtualWriterListProperty fullProperty(PRESEndpointGroup *groups)
{
    PRESReaderQueueVirtualWriterListProperty p = property();
    p.endpointAvailabilityTimeout = {1, 0};
    p.requiredMatchedEndpointGroups = {1, 1, groups};
    p.accessScope = 2;
    p.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_AUTO;
    p.responseDataSize = 8;
    p.virtualSampleGrowth = {1, -1, 1};
    p.virtualWriterGrowth = {1, -1, 1};
    p.remoteWriterGrowth = {1, -1, 1};
    p.intervalGrowth = {1, -1, 1};
    return p;
}

/* Every allocation of creation and use fails in turn: creation leaves
 * nothing, and a failed call leaves the list exactly as before it. */
TEST_F(VirtualWriterListTest, EveryFailingAllocationLeavesEveryListAsItWas)
{
    char alpha[] = "alpha";
    PRESEndpointGroup groups[] = {{alpha, 1}};
    const PRESReaderQueueVirtualWriterListProperty p = fullProperty(groups);
    RecordingListener recorder;
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESReaderQueueVirtualWriterList *list =
            PRESReaderQueueVirtualWriterList_new(&p, &recorder.listener, &recorder);
        // A failed creation returns null and there is nothing to delete; false tells the walk that
        // this run did not get through.
        if (list == nullptr) return false;
        // Checks the list after a failure and lets the run go on, so later calls work on a list
        // that has already survived a failed one.
        auto step = [&](auto &&call) {
            const std::string before = snapshot(list);
            const bool ok = call();
            if (!ok) {
                EXPECT_EQ(snapshot(list), before);
            }
            return ok;
        };
        PRESReaderQueueVirtualWriter *vw = nullptr;
        const MIGRtpsGuid g = guid(9);
        step([&] {
            return (vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(list, nullptr, nullptr, &g, 0)) !=
                   nullptr;
        });
        // The writer itself may be what failed to allocate; the remote-writer step and the
        // deletion still follow.
        if (vw != nullptr) {
            for (uint32_t w = 1; w <= 3; ++w) {
                for (int64_t v = 1; v <= 3; ++v) {
                    // Writers 1 and 2 both send 2, 4 and 6 and share those samples; writer 3 sends
                    // 3, 5 and 7. A third copy of one number would exceed the sample's array and
                    // fail without any failed allocation.
                    SampleArgs args(w, v * 2 + (w == 3 ? 1 : 0), "alpha");
                    step([&] {
                        return PRESReaderQueueVirtualWriter_assertVirtualSample(vw, nullptr, nullptr, nullptr,
                                                                                &args.params) != nullptr;
                    });
                }
            }
            // Reads 1, 3 and 5 are not adjacent, so they do not form one continuous range.
            for (int64_t v = 1; v <= 6; v += 2) {
                const VRAKSequenceNumber s = sn(v);
                step([&] { return PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(list, vw, &s) == 1; });
            }
            const VRAKSequenceNumber first = sn(20);
            const VRAKSequenceNumber last = sn(25);
            step([&] {
                return PRESReaderQueueVirtualWriter_acknowledgeVirtualSamples(vw, nullptr, nullptr, &first, &last,
                                                                              nullptr, nullptr) == 1;
            });
            // Lies apart from 20 to 25, so it cannot simply extend that range.
            const VRAKSequenceNumber lone = sn(30);
            step([&] {
                return PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw, nullptr, nullptr, &lone, nullptr,
                                                                             nullptr, 0) == 1;
            });
        }
        const MIGRtpsGuid rw = guid(77);
        step([&] { return PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &rw) == 1; });
        // Reached in every run that created a list, whichever step failed, so nothing is left over
        // for the next run.
        PRESReaderQueueVirtualWriterList_delete(list);
        return true;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that passes because hardly any allocation was reached.
    EXPECT_GT(r.failurePoints, 10);
}

} // namespace
