/* Coherent changes and suspended publication of a writer group
 * (PsWriterGroupRig.h). */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "pres/psService/access/PsCoherentChanges.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/PsWriterGroupRig.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "writer_history/common/WriterHistoryPlugin.h"

namespace {

using grouprig::kSlotA;
using grouprig::kSlotB;
using grouprig::Recorder;

// Each test first calls the fixture's start, which sets up the rig, and then drives the group
// through these two wrappers. They return the operation's own result, 1 or 0, and pass a null
// reason when the test has no interest in it.
class PsCoherentChangesTest : public grouprig::WriterGroupTest {
protected:
    int32_t begin(PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsWriterGroup_beginCoherentChanges(&rig_.group, reason, rig_.worker);
    }
    int32_t end(PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsWriterGroup_endCoherentChanges(&rig_.group, reason, rig_.worker);
    }
};

/* The group's virtual writer GUID in network order, then its sequence
 * number, as the marker's inline QoS carries them; {-1, 0} when absent. */
VRAKSequenceNumber groupSnIn(const std::vector<uint8_t> &qos, const MIGRtpsGuid &guid)
{
    // The GUID is laid out most significant byte first, so a host word 0x01020304 gives the bytes
    // 01 02 03 04 whatever the machine's byte order.
    uint8_t pattern[16];
    const uint32_t words[4] = {guid.hostId, guid.appId, guid.instanceId, guid.objectId};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) pattern[i * 4 + j] = (uint8_t)(words[i] >> (24 - 8 * j));
    }
    // A match needs 24 bytes, 16 of GUID and 8 of sequence number. Adding to the offset, not
    // subtracting from the size, keeps the unsigned comparison right for a QoS shorter than that.
    // The scan goes byte by byte, so it depends on no parameter layout.
    for (size_t at = 0; at + 24 <= qos.size(); ++at) {
        if (memcmp(&qos[at], pattern, 16) != 0) continue;
        VRAKSequenceNumber sn;
        // The halves are copied as they lie, high word first, without the byte order conversion
        // applied to the GUID. The expected numbers therefore match only when the QoS holds them
        // in the host's order.
        memcpy(&sn.high, &qos[at + 16], 4);
        memcpy(&sn.low, &qos[at + 20], 4);
        return sn;
    }
    return VRAKSequenceNumber{-1, 0};
}

// Begin announces the group's next number without using it up, and samples and markers then draw
// from one counter. Starting just below the wrap of the low word also shows the carry: the samples
// take (0, 0xFFFFFFFF) and (1, 0), the markers (1, 1) and (1, 2).
TEST_F(PsCoherentChangesTest, GroupScopeMarkersTakeTheNextGroupNumbersInWriterKeyOrder)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    rig_.group.groupVirtualSn = {0, 0xFFFFFFFEu};
    // The reason starts as an error, so finding OK afterwards shows that the call wrote it and did
    // not merely leave it alone.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(begin(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(rig_.group.coherentSetSn.high, 0);
    EXPECT_EQ(rig_.group.coherentSetSn.low, 0xFFFFFFFFu);
    EXPECT_EQ(inSet(rig_.writer), 1);
    EXPECT_EQ(inSet(b_.entity), 1);
    EXPECT_EQ(inSet(other_.entity), 0) << "a writer of another group is not in the set";

    ASSERT_EQ(write(&rig_.writer, 1), 1);
    ASSERT_EQ(write(&b_.entity, 2), 1);
    /* The two writes took 0xFFFFFFFF and (1, 0). */
    ASSERT_EQ(end(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].slot, kSlotA);
    EXPECT_EQ(m[1].slot, kSlotB);
    const VRAKSequenceNumber first = groupSnIn(m[0].inlineQos, rig_.group.groupVirtualWriterGuid);
    const VRAKSequenceNumber second = groupSnIn(m[1].inlineQos, rig_.group.groupVirtualWriterGuid);
    EXPECT_EQ(first.high, 1);
    EXPECT_EQ(first.low, 1u);
    EXPECT_EQ(second.high, 1);
    EXPECT_EQ(second.low, 2u);
    // The counter holds the last number handed out, not the next one: four numbers after (0,
    // 0xFFFFFFFE) it stands at (1, 2), the number of B's marker.
    EXPECT_EQ(rig_.group.groupVirtualSn.high, 1);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 2u);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_EQ(groupRow().coherentNesting, 0);
}

/* A writer that numbers on its own hands its marker no group number, also
 * after a numbered writer of the same call, and takes none from the group. */
TEST_F(PsCoherentChangesTest, AnExemptWriterMarkerCarriesNoGroupNumber)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    // The flag is set in the writer's row before the set is opened. The lambda's true result lets
    // the assertion confirm that the row was reached.
    ASSERT_TRUE(rowOf(b_.entity, [](PRESPsServiceWriterRW *rw) {
        rw->groupSequenceExempt = 1;
        return true;
    }));
    rig_.group.groupVirtualSn = {0, 10};
    ASSERT_EQ(begin(), 1);
    writeBoth(); /* A's sample takes 11 */
    ASSERT_EQ(end(), 1);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 2u);
    // 12 directly follows A's sample at 11, so B's sample took no number in between. The counter
    // still at 12 after the end shows the same for B's marker.
    EXPECT_EQ(groupSnIn(m[0].inlineQos, rig_.group.groupVirtualWriterGuid).low, 12u);
    EXPECT_EQ(groupSnIn(m[1].inlineQos, rig_.group.groupVirtualWriterGuid).high, -1);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 12u);
}

TEST_F(PsCoherentChangesTest, OnlyTheOutermostBeginAndEndOpenAndCloseTheSets)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // An end without a begin is refused with a reason of its own, so a caller can tell a
    // miscounted pair from a failed marker, which gives the general error.
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_COHERENT_SET);

    ASSERT_EQ(begin(), 1);
    const VRAKSequenceNumber setSn = rig_.group.coherentSetSn;
    writeBoth();
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(rig_.group.coherentSetSn.low, setSn.low) << "a nested begin keeps the set's number";
    EXPECT_EQ(groupRow().coherentNesting, 2);
    ASSERT_EQ(end(), 1);
    // The inner end only brings the nesting from 2 back to 1. No marker may go out here, or
    // readers would see the set end while the group can still write into it.
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(inSet(rig_.writer), 1);
    ASSERT_EQ(end(), 1);
    EXPECT_EQ(markers().size(), 2u);
    EXPECT_EQ(inSet(rig_.writer), 0);
    // The count is back at zero, so one more end is refused again and does not take the nesting
    // below zero.
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_COHERENT_SET);
}

// The second argument of start turns coherent access off. The calls must still be paired, since
// the nesting is counted all the same, but no writer enters a set and the end has nothing to send.
TEST_F(PsCoherentChangesTest, WithoutCoherentAccessBeginAndEndOnlyCount)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 0);
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(groupRow().coherentNesting, 1);
    ASSERT_EQ(end(), 1);
    EXPECT_TRUE(recorder_.writes.empty());
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_COHERENT_SET);
}

TEST_F(PsCoherentChangesTest, WithoutGroupScopeTheSetHasNoGroupNumberAndMarkersNone)
{
    start(0, 1);
    rig_.group.groupVirtualSn = {0, 7};
    ASSERT_EQ(begin(), 1);
    // The pair of high -1 and low 0xFFFFFFFF marks the absence of a number. It cannot be mistaken
    // for the 8 that would follow the counter's 7 under group scope.
    EXPECT_EQ(rig_.group.coherentSetSn.high, -1);
    EXPECT_EQ(rig_.group.coherentSetSn.low, 0xFFFFFFFFu);
    writeBoth();
    ASSERT_EQ(end(), 1);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(groupSnIn(m[0].inlineQos, rig_.group.groupVirtualWriterGuid).high, -1);
    // Still 7 after two samples and two markers: without group scope none of the four draws on the
    // group's counter.
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 7u);
}

TEST_F(PsCoherentChangesTest, AWriterGoneAtTheEndIsPassedOverButLeavesTheSet)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    ASSERT_EQ(begin(), 1);
    writeBoth();
    // The state changes after the writes, so the writer is already in the open set when the end
    // meets it. Passing it over must still clear its membership, which is checked apart from the
    // marker count.
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    ASSERT_EQ(end(), 1);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].slot, kSlotB);
    EXPECT_EQ(inSet(rig_.writer), 0);
    // The state was changed by hand and is put back before the fixture is torn down.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* A marker that cannot be handed over does not keep the later writers'
 * sets open: every set is closed and the first failure is reported. */
TEST_F(PsCoherentChangesTest, AFailedMarkerStillClosesTheLaterWritersSets)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    ASSERT_EQ(begin(), 1);
    writeBoth();
    recorder_.refuseSlot = kSlotA;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].slot, kSlotB);
    // A's marker was refused at sending, yet A has left the set. This differs from a marker the
    // history itself refuses, which keeps the writer in its set.
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_EQ(groupRow().coherentNesting, 0);

    /* The next set opens and closes as usual. */
    recorder_.refuseSlot = 0;
    ASSERT_EQ(begin(), 1);
    writeBoth();
    ASSERT_EQ(end(&reason), 1);
    // The recorder keeps its earlier writes: B's marker from the failed end plus one from each
    // writer now makes three.
    EXPECT_EQ(markers().size(), 3u);
}

/* The history's add of one writer's end-of-set marker fails; every other
 * add goes through. */
using AddSample = int32_t (*)(ZEPH_WriterHistory_Plugin *, int32_t *, ZEPH_WriterHistory_Sample **, int32_t *,
                              VRAKSequenceNumber *, VRAKSequenceNumber *, void *, uint32_t, const MIGRtpsKeyHash *,
                              const ORXNtpTime *, int32_t, void *, const VRAKBuffer *, void *, const MIGRtpsGuid *,
                              const void *, const void *, const ORXNtpTime *, int32_t, int32_t, int32_t, const void *,
                              VRAKWorker *);
// The replacement is called through a plain function pointer and can capture nothing, so the
// original function and the chosen history are kept in static members. Both must be set before
// addSample is installed.
struct MarkerRefusal {
    static inline AddSample original = nullptr;
    static inline void *history = nullptr; /* whose markers fail */
    static int32_t addSample(ZEPH_WriterHistory_Plugin *p, int32_t *count, ZEPH_WriterHistory_Sample **samples,
                             int32_t *sessions, VRAKSequenceNumber *first, VRAKSequenceNumber *second, void *h,
                             uint32_t kind, const MIGRtpsKeyHash *key, const ORXNtpTime *ts, int32_t a, void *u,
                             const VRAKBuffer *c, void *e, const MIGRtpsGuid *g, const void *o, const void *r,
                             const ORXNtpTime *now, int32_t pr, int32_t ci, int32_t wd, const void *id, VRAKWorker *w)
    {
        // Comparing the history as well as the kind limits the failure to one writer, even where
        // several histories go through the same plugin.
        if (h == history && kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET)
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        return original(p, count, samples, sessions, first, second, h, kind, key, ts, a, u, c, e, g, o, r, now, pr, ci,
                        wd, id, w);
    }
};

/* A marker the history refuses leaves that writer in its set: the next
 * begin does not open a second set over it, its changes join the open one
 * and the next end closes it with one marker. */
TEST_F(PsCoherentChangesTest, ASetWhoseMarkerTheHistoryRefusedIsClosedByTheNextEnd)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    PRESWriterHistoryDriver *driverA =
        rowOf(rig_.writer, [](PRESPsServiceWriterRW *rw) { return rw->writerHistoryDriver; });
    ASSERT_NE(driverA, nullptr);
    ZEPH_WriterHistory_Plugin *plugin = driverA->plugin;
    const ZEPH_WriterHistory_PluginOperation saved = plugin->addSample;
    // A function pointer may be converted to another function pointer type and back, but must be
    // called through its true type. AddSample therefore has to match the signature of the plugin's
    // function exactly.
    MarkerRefusal::original = reinterpret_cast<AddSample>(reinterpret_cast<void (*)(void)>(saved));
    MarkerRefusal::history = driverA->_whHnd;
    ASSERT_EQ(begin(), 1);
    writeBoth();
    plugin->addSample = reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(
        reinterpret_cast<void (*)(void)>(MarkerRefusal::addSample));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(end(&reason), 0);
    // The plugin gets its own function back before the first assertion that could leave the test
    // early, so the teardown never runs with the replacement in place.
    plugin->addSample = saved;
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].slot, kSlotB);
    EXPECT_EQ(inSet(rig_.writer), 1);
    // The driver keeps its own mark of the open set beside the one in the writer's row. Both must
    // stay set together, and both are clear after the next end.
    EXPECT_EQ(driverA->coherentChangesInProgress, 1);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_EQ(groupRow().coherentNesting, 0);

    ASSERT_EQ(begin(), 1);
    writeBoth();
    ASSERT_EQ(end(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    m = markers();
    // One marker of B from the first end, then one each of A and B from the second. A second set
    // opened over A's would show as an extra marker for slot A.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const Recorder::Write &w) { return w.slot == kSlotA; }), 1);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(driverA->coherentChangesInProgress, 0);
}

// A marker that overtook samples still waiting in a batch would end the set before its changes had
// gone out, so the end flushes first.
TEST_F(PsCoherentChangesTest, TheEndFlushesEveryBatchBeforeItsMarker)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1, 3);
    ASSERT_EQ(begin(), 1);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    for (PRESPsWriter *w : {&rig_.writer, &b_.entity}) {
        ASSERT_EQ(PRESPsWriter_writeBatchInternal(w, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                                  (void *)sample, nullptr, nullptr, rig_.worker),
                  1);
    }
    EXPECT_TRUE(recorder_.writes.empty()) << "the batches are still in progress";
    ASSERT_EQ(end(&reason), 1) << logtest::allLogged();
    /* Both batches first, then a batch with each writer's marker. */
    ASSERT_EQ(recorder_.writes.size(), 4u);
    // All flushes come before any marker. Flushing and closing writer by writer would give A, A,
    // B, B instead.
    const uint32_t slots[] = {kSlotA, kSlotB, kSlotA, kSlotB};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(recorder_.writes[i].slot, slots[i]) << i;
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_FALSE(batchInProgress(rig_.writer));
    EXPECT_FALSE(batchInProgress(b_.entity));

    /* A set to which only A wrote: B closes its empty set without a marker. */
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(PRESPsWriter_writeBatchInternal(&rig_.writer, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                              (void *)sample, nullptr, nullptr, rig_.worker),
              1);
    ASSERT_EQ(end(&reason), 1) << logtest::allLogged();
    // Four writes from the first set, then A's batch and the batch with A's marker. B adds
    // nothing, neither a marker nor an empty batch.
    ASSERT_EQ(recorder_.writes.size(), 6u);
    EXPECT_EQ(recorder_.writes[4].slot, kSlotA);
    EXPECT_EQ(recorder_.writes[5].slot, kSlotA);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_FALSE(batchInProgress(b_.entity));
}

/* A batch that cannot be flushed fails the end before any set is closed;
 * the sets stay open and the next end closes them. */
TEST_F(PsCoherentChangesTest, AFailedBatchFlushKeepsTheSetsOpenForTheNextEnd)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1, 3);
    ASSERT_EQ(begin(), 1);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    for (PRESPsWriter *w : {&rig_.writer, &b_.entity}) {
        ASSERT_EQ(PRESPsWriter_writeBatchInternal(w, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                                  (void *)sample, nullptr, nullptr, rig_.worker),
                  1);
    }
    recorder_.refuseSlot = kSlotB;
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("flush batch"));
    ASSERT_EQ(recorder_.writes.size(), 1u) << "A's batch went out, B's was refused";
    // The nesting stays at 1 after the failed flush, so the caller repeats only the end. Another
    // begin would raise it to 2, and the repeated end would then close nothing.
    EXPECT_EQ(groupRow().coherentNesting, 1);
    EXPECT_EQ(inSet(rig_.writer), 1);
    EXPECT_EQ(inSet(b_.entity), 1);

    recorder_.refuseSlot = 0;
    ASSERT_EQ(end(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // The second end adds just two writes to A's earlier batch. B's refused batch does not go out
    // again as a write of its own, which would make four.
    ASSERT_EQ(recorder_.writes.size(), 3u) << "then a batch with each writer's marker";
    EXPECT_EQ(recorder_.writes[1].slot, kSlotA);
    EXPECT_EQ(recorder_.writes[2].slot, kSlotB);
    EXPECT_EQ(groupRow().coherentNesting, 0);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
}

// Suspensions nest like coherent sets: two suspends need two resumes, and a resume at zero is
// refused with its own reason, leaving the count at zero.
TEST_F(PsCoherentChangesTest, SuspendAndResumeCount)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsWriterGroup_resumePublications(&rig_.group, &reason, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PRESPsWriterGroup_suspendPublications(&rig_.group, &reason, rig_.worker), 1);
        EXPECT_EQ(reason, PRES_RETURN_OK);
    }
    EXPECT_EQ(groupRow().suspensionCount, 2);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(PRESPsWriterGroup_resumePublications(&rig_.group, &reason, rig_.worker), 1);
    EXPECT_EQ(groupRow().suspensionCount, 0);
    EXPECT_EQ(PRESPsWriterGroup_resumePublications(&rig_.group, &reason, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL);
}

TEST_F(PsCoherentChangesTest, AGroupNotEnabledRefusesEveryOperation)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    rig_.group.state = PRES_PS_ENTITY_STATE_DESTROYED;
    using Operation = int32_t (*)(PRESPsWriterGroup *, PRESReturnCode_t *, VRAKWorker *);
    // The four operations share one signature, so a single loop can check them all against the
    // same disabled group.
    const Operation operations[] = {PRESPsWriterGroup_beginCoherentChanges, PRESPsWriterGroup_endCoherentChanges,
                                    PRESPsWriterGroup_suspendPublications, PRESPsWriterGroup_resumePublications};
    for (Operation operation : operations) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(operation(&rig_.group, &reason, rig_.worker), 0);
        // End and resume would also fail here because nothing was begun or suspended. Getting the
        // general error and not their own reasons shows that the group's state is checked before
        // the counts.
        EXPECT_EQ(reason, PRES_RETURN_ERROR);
    }
    // A refused begin or suspend must leave the counts untouched, or a later end or resume would
    // find a call that never took effect.
    EXPECT_EQ(groupRow().coherentNesting, 0);
    EXPECT_EQ(groupRow().suspensionCount, 0);
    rig_.group.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
