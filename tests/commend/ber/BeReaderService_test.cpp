/* The best-effort reader service through its slots: readers and matched
 * writers in the tables, submessages from the real generator through the
 * real interpreter to the registered pair, entry ports through the facade,
 * statistics, and what removal and destruction leave behind. */
#include <algorithm>
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/anonr/ReaderReceiveTestSupport.h"
#include "commend/anonr/ReaderServiceTestSupport.h"
#include "commend/ber/BeReaderService.h"
#include "commend/facade/FacadeOperations.h"
#include "support/LogCapture.h"
#include "vrak/database/Database.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

using namespace readertest;
using Calls = std::vector<std::string>;

namespace {

const uint32_t OID = interptest::READER_OID;
const MIGRtpsGuid WRITER_GUID = {gentest::LOCAL_PREFIX.hostId, gentest::LOCAL_PREFIX.appId,
                                 gentest::LOCAL_PREFIX.instanceId, WRITER_OID};

// Holds one reader property, one weak reference and the helpers that call the service's slots. The
// helpers turn the slot's result of 1 into true, so a test can expect a refusal as easily as a
// success.
class BeReaderService : public ReaderServiceFixture<COMMENDBeReaderService, COMMENDBeReaderServiceTableProperty,
                                                    COMMENDBeReaderService_new> {
protected:
    COMMENDBeReaderServiceReaderProperty property{};
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The first bytes differ, 7 here and 9 in activity, so a test can tell which array reached
    // which field of the pair.
    const unsigned char info[COMMEND_REMOTE_WRITER_INFO_SIZE] = {7};
    const unsigned char activity[COMMEND_ACTIVITY_INFO_SIZE] = {9};

    BeReaderService() : ReaderServiceFixture("ber tables", "ber reader") {}

    void wireFacade() override
    {
        facade.facade.participantClock = &interpreterClock.clock;
        facade.facade.database = database;
    }

    // The fixture has to be up first. The property is handed over only in createReader, so a test
    // that wants another setting, such as outOfOrderAcceptance, changes it before that call.
    void SetUp() override
    {
        ReaderServiceFixture::SetUp();
        property.localReader.reassembly = 1;
        property.localReader.fragmentPool = smallPoolProperty();
        property.localReader.noEntryports = 1;
        property.localReader.unicastLocatorCount = 0;
        property.localReader.multicastLocator.kind = -1;
    }

    // Successive calls share readerWR, so a test with two readers copies the first reference
    // before it creates the second.
    bool createReader(uint32_t oid = OID)
    {
        return slots()->createReader(slots(), &readerWR, oid, nullptr, &events.sample, &events.activity, nullptr,
                                     &property, readerEa, worker) == 1;
    }

    // Matches a writer with locatorCount identical entry ports, or with a null list when the count
    // is 0. Asserting the same GUID again is allowed and also returns true.
    bool assertWriter(const MIGRtpsGuid &guid = WRITER_GUID, int32_t locatorCount = 0, uint32_t oid = OID)
    {
        COMMENDEntryportLocatorList list{};
        list.count = locatorCount;
        // Fills the array by its own size, not by the count, so a test can announce 40 locators
        // without writing past its end.
        for (auto &l : list.locators) {
            l.kind = 1;
            l.port = 7411;
        }
        return slots()->assertRemoteWriter(slots(), oid, &guid, info, activity, locatorCount != 0 ? &list : nullptr,
                                           worker) == 1;
    }

    // A nonzero clear resets the change counts after they have been copied out; the totals stay.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    COMMENDMatchedPublicationStatistics pairStatistics(int32_t clear = 0)
    {
        COMMENDMatchedPublicationStatistics s{};
        EXPECT_EQ(slots()->getMatchedPublicationStatistics(slots(), &s, &WRITER_GUID, &readerWR, clear, worker), 1);
        return s;
    }
};

// The numbers sent are 1, 3, 4 in fragments, then 3 again. Number 2 is skipped, which the listener
// hears as one lost sample just before 3 arrives.
TEST_F(BeReaderService, SubmessagesReachTheMatchedReader)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter(WRITER_GUID, 2));
    EXPECT_EQ(facade.added, 2);
    sendData(1, pattern(8));
    sendData(3, pattern(8));
    const Bytes sample = pattern(250, 1);
    // 250 bytes in fragments of 100 make three: 100, 100 and 50. The last one is sent first, so
    // the sample can be completed only by the second call.
    sendFragments(4, sample, 100, 3, 1);
    sendFragments(4, sample, 100, 1, 2);
    // 4 is already delivered, so this 3 lies below the pair's last number: no listener call, but
    // duplicate_sample_count goes to 1.
    sendData(3, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 1", "lost 3 1", "new 3", "new 4"})) << "an older duplicate is only counted";
    ASSERT_EQ(events.delivered.size(), 3u);
    EXPECT_EQ(events.delivered[2].data, sample);
    const COMMENDBeRemoteWriterRO *ro = static_cast<const COMMENDBeRemoteWriterRO *>(events.delivered[0].remoteWriter);
    EXPECT_EQ(ro->remoteWriterInfo[0], 7) << "the pair's description is handed to the listener";
    EXPECT_EQ(ro->activityInfo[0], 9);

    // Three received samples are 1, 3 and 4; neither the lost 2 nor the repeated 3 counts.
    // Clearing here lets the next read show change back at 0 while total stays 3.
    COMMENDMatchedPublicationStatistics s = pairStatistics(1);
    EXPECT_EQ(s.received_sample_count.total, 3);
    EXPECT_EQ(s.received_sample_count.change, 3);
    EXPECT_EQ(s.duplicate_sample_count.total, 1);
    EXPECT_EQ(s.reassembled_sample_count, 1);
    EXPECT_EQ(s.last_committed_sample_sequence_number.low, 4u);
    s = pairStatistics();
    EXPECT_EQ(s.received_sample_count.change, 0) << "cleared";
    EXPECT_EQ(s.received_sample_count.total, 3);
    COMMENDLocalReaderStatistics r{};
    ASSERT_EQ(slots()->getLocalReaderStatistics(slots(), &r, &readerWR, 0, worker), 1);
    EXPECT_EQ(r.received_sample_count.total, 3);
}

// Removal must drop the pair together with its half-assembled sample and give back both entry
// ports. After the new match, 5 arrives without a "lost" call, since a fresh pair has no earlier
// number to measure a gap from.
TEST_F(BeReaderService, RemovedWriterIsNoLongerHeard)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter(WRITER_GUID, 2));
    sendFragments(2, pattern(300), 100, 1, 1); /* a partial sample held */
    ASSERT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 1);
    EXPECT_EQ(facade.removed, 2);
    sendData(5, pattern(8));
    EXPECT_TRUE(events.calls.empty());
    EXPECT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 0) << "already gone";
    /* Matched again: a fresh pair. */
    ASSERT_TRUE(assertWriter());
    sendData(5, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 5"}));
}

/* A new match of a writer GUID (the old one removed, as when the
 * writer's participant was lost) starts without the old match's last
 * number, so a writer that restarted its numbering is heard; the same
 * match keeps it (re-assertion below, regained liveliness alike): older
 * numbers there are changes already delivered. */
TEST_F(BeReaderService, ANewMatchOfTheSameGuidHearsNumbersBelowTheOldMatchsLast)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    sendData(9, pattern(8));
    ASSERT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 1);
    ASSERT_TRUE(assertWriter());
    // Drops the "new 9" of the old match, so that the counts below concern the new match alone.
    events.calls.clear();
    sendData(2, pattern(8));
    sendData(2, pattern(8));
    EXPECT_EQ(std::count(events.calls.begin(), events.calls.end(), std::string("new 2")), 1) << "delivered once";
    // Asserted without a removal in between, so this is still the same pair with last number 2,
    // and 1 falls below it.
    ASSERT_TRUE(assertWriter());
    sendData(1, pattern(8));
    EXPECT_EQ(std::count(events.calls.begin(), events.calls.end(), std::string("new 1")), 0)
        << "the re-asserted match keeps its floor";
}

// If asserting again built a new pair, the second 4 would be reported as "new 4" and six ports
// would be added. "active" shows that the pair still knows 4 as its newest number.
TEST_F(BeReaderService, ReassertingChangesNothing)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter(WRITER_GUID, 3));
    sendData(4, pattern(8));
    ASSERT_TRUE(assertWriter(WRITER_GUID, 3));
    EXPECT_EQ(facade.added, 3) << "no second set of entry ports";
    sendData(4, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 4", "active"})) << "the pair kept its state";
}

// The count of 40 comes from the peer and exceeds the limit. It is cut to the maximum and logged
// while the match itself succeeds, and removal gives back the same number of ports as were added.
TEST_F(BeReaderService, EntryportsAnnouncedByAPeerAreClamped)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter(WRITER_GUID, 40));
    EXPECT_EQ(facade.added, COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX);
    EXPECT_TRUE(logtest::logged("entry-port locator count"));
    ASSERT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 1);
    EXPECT_EQ(facade.removed, COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX);
}

// The three writers differ in instanceId or in objectId alone, so removal has to compare the whole
// GUID. The second reader matches WRITER_GUID too, with one port of its own: four are added and
// only three removed.
TEST_F(BeReaderService, DestroyReaderRemovesEveryMatchedWriterFirst)
{
    ASSERT_TRUE(createReader());
    MIGRtpsGuid other = WRITER_GUID;
    other.instanceId += 1;
    MIGRtpsGuid third = WRITER_GUID;
    third.objectId = 0x000002C2u;
    ASSERT_TRUE(assertWriter(WRITER_GUID, 1));
    ASSERT_TRUE(assertWriter(other, 1));
    ASSERT_TRUE(assertWriter(third, 1));
    ASSERT_TRUE(createReader(0x000003C7u));
    ASSERT_TRUE(assertWriter(WRITER_GUID, 1, 0x000003C7u));
    // One of three fragments, so the destroyed reader has a pair with an unfinished sample.
    sendFragments(2, pattern(300), 100, 1, 1);
    ASSERT_EQ(slots()->destroyReader(slots(), OID, worker), 1);
    EXPECT_EQ(facade.removed, 3) << "the other reader's pair keeps its port";
    sendData(5, pattern(8));
    EXPECT_TRUE(events.calls.empty());
    /* The object id is free again. */
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    sendData(6, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 6"}));
}

// Guards against counting into the first reader record found instead of the pair's own. Both
// readers match the same writer, but the two samples are addressed to OID, so the counts must be 2
// and 0.
TEST_F(BeReaderService, EachPairCountsIntoItsOwnReader)
{
    /* The other reader's record comes first, and both match the writer. */
    const uint32_t other = 0x000003C7u;
    ASSERT_TRUE(createReader(other));
    // The next createReader call is given the same readerWR, so the first reader's reference is
    // kept here.
    const VRAKWeakReference otherWR = readerWR;
    ASSERT_TRUE(assertWriter(WRITER_GUID, 0, other));
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    sendData(1, pattern(8));
    sendData(2, pattern(8));
    COMMENDLocalReaderStatistics r{};
    ASSERT_EQ(slots()->getLocalReaderStatistics(slots(), &r, &readerWR, 0, worker), 1);
    EXPECT_EQ(r.received_sample_count.total, 2);
    ASSERT_EQ(slots()->getLocalReaderStatistics(slots(), &r, &otherWR, 0, worker), 1);
    EXPECT_EQ(r.received_sample_count.total, 0) << "the DATA names the first reader only";
}

TEST_F(BeReaderService, SecondReaderWithTheSameIdIsRefused)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    EXPECT_FALSE(createReader());
    EXPECT_TRUE(logtest::logged("!precondition"));
    sendData(1, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 1"})) << "the first reader and its writer are untouched";
}

// Requests the best-effort service does not support are refused with a reason or have a null slot,
// which a caller must check before calling. Asking about an unmatched writer succeeds, while
// matching a writer to an unknown reader fails.
TEST_F(BeReaderService, UnsupportedAndUnknownRequests)
{
    ASSERT_TRUE(createReader());
    int32_t reason = 0;
    const VRAKSequenceNumber sn = {0, 1};
    EXPECT_EQ(COMMENDReaderService_setReaderLastReceivedSn(slots(), &reason, OID, &WRITER_GUID, nullptr, &sn, worker),
              0);
    EXPECT_EQ(reason, COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED);
    EXPECT_EQ(slots()->sendAppAck, nullptr);

    COMMENDMatchedPublicationStatistics s{};
    // A mark the service would not produce here: if the output were cleared or filled, 77 would be
    // gone.
    s.received_sample_count.total = 77;
    EXPECT_EQ(slots()->getMatchedPublicationStatistics(slots(), &s, &WRITER_GUID, &readerWR, 0, worker), 1)
        << "an unmatched writer is not a failure";
    EXPECT_EQ(s.received_sample_count.total, 77) << "and leaves the output alone";
    EXPECT_FALSE(slots()->assertRemoteWriter(slots(), 0x999u, &WRITER_GUID, info, nullptr, nullptr, worker))
        << "no such reader";
}

// With acceptance on, 3 and 4 are delivered although 5 came first, and no "lost" is reported.
// Without it, numbers below the newest would only be counted as duplicates.
TEST_F(BeReaderService, OutOfOrderReaderGetsItsOwnAcceptedList)
{
    property.outOfOrderAcceptance = 1;
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    for (uint32_t sn : {5u, 3u, 5u, 4u}) sendData(sn, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 5", "new 3", "active", "new 4"})) << "5 again is the newest: active";
}

// Combines what a pair can still own at shutdown: its accepted list, one delivered-to reader
// record and the first of three fragments.
TEST_F(BeReaderService, ShutdownWithLiveWritersReleasesEverything)
{
    property.outOfOrderAcceptance = 1;
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    sendFragments(2, pattern(300), 100, 1, 1);
    /* TearDown shuts the service down with the pair and its partial sample
     * in place: the leak check of the sanitizer builds is the judge. */
}

// Reads the area's use count atomically, as it may be changed by atomic operations elsewhere. The
// value is a snapshot, so the test compares it only when nothing else is running.
int32_t uses(const VRAKExclusiveArea *area) { return __atomic_load_n(&area->refCount, __ATOMIC_ACQUIRE); }

/* A matched writer's interpreter row keeps a use of the reader's area (the
 * area its received submessages are handled under) besides the pair
 * record's own: both are given back once the row and the record are freed,
 * and a registration the interpreter refuses gives its use back at once. */
TEST_F(BeReaderService, AMatchedWritersRowHoldsTheReadersAreaUntilItIsFreed)
{
    ASSERT_TRUE(createReader());
    // Frees what is still pending before the count is taken; a late free would otherwise shift the
    // baseline.
    cleanup();
    const int32_t before = uses(readerEa);
    ASSERT_TRUE(assertWriter());
    EXPECT_EQ(uses(readerEa), before + 2) << "the pair's record and its interpreter row";
    ASSERT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 1);
    cleanup();
    EXPECT_EQ(uses(readerEa), before);

    /* The pair's record is inserted first, the interpreter's row second. */
    static int inserts;
    // The hook is a plain function pointer, so its lambda cannot capture and the counter is
    // static. It is set back to 0 here because a static keeps its value when the test is repeated
    // in one process.
    inserts = 0;
    // The comparison comes first, so only assertRecord calls advance the counter. The first insert
    // passes and the second is refused, which leaves a pair record without its interpreter row for
    // the service to undo.
    VRAKTable_setFaultHookTestOnly(
        [](const char *operation) -> int32_t { return strcmp(operation, "assertRecord") == 0 && ++inserts == 2; });
    EXPECT_FALSE(assertWriter());
    VRAKTable_setFaultHookTestOnly(nullptr);
    // Exactly two: the refusal did hit the second insert, and no further insert was tried after
    // it.
    EXPECT_EQ(inserts, 2);
    cleanup();
    EXPECT_EQ(uses(readerEa), before) << "a refused registration keeps no use";
    sendData(1, pattern(8));
    EXPECT_TRUE(events.calls.empty()) << "nor its pair";
    ASSERT_TRUE(assertWriter());
    sendData(1, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 1"}));
}

// Refuses every reopen and lets the other table operations pass, which forces the way through the
// cursors.
int32_t refuseReopen(const char *operation) { return strcmp(operation, "reopenRecord") == 0 ? 1 : 0; }

/* A received submessage reopens the pair's and the reader's records under
 * the area the row keeps, and goes to both by the receive cursors when a
 * reopen is refused: the reader hears the same either way, and no way
 * leaves the area entered. */
class BeReaderRecordAccess : public BeReaderService, public ::testing::WithParamInterface<bool> {
protected:
    // Takes the hook out before the service is shut down. It is done here and not at the end of
    // the test because TearDown also runs when an ASSERT has ended the test early.
    void TearDown() override
    {
        VRAKTable_setFaultHookTestOnly(nullptr);
        BeReaderService::TearDown();
    }
};

// Sends 1, 3, 3, 2: 1 is new, 3 reports 2 as lost and is new, the second 3 is the newest again and
// gives "active", and 2 is below it and silent. The last two make duplicate_sample_count 2, and
// the fragmented 4 brings the received total to 3.
TEST_P(BeReaderRecordAccess, EitherWayToTheRecordsHearsTheSame)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    if (GetParam()) VRAKTable_setFaultHookTestOnly(refuseReopen);
    for (uint32_t sn : {1u, 3u, 3u, 2u}) {
        sendData(sn, pattern(8));
        // Checked after each number, since new, repeated and old samples may leave the handling by
        // different paths, and a path that kept the area would block later users of it.
        EXPECT_EQ(readerEa->owner, nullptr) << "left after sn " << sn;
    }
    const Bytes sample = pattern(250, 1);
    sendFragments(4, sample, 100, 3, 1);
    sendFragments(4, sample, 100, 1, 2);
    EXPECT_EQ(events.calls, (Calls{"new 1", "lost 3 1", "new 3", "active", "new 4"}));
    ASSERT_EQ(events.delivered.size(), 3u);
    EXPECT_EQ(events.delivered[2].data, sample);
    const COMMENDMatchedPublicationStatistics s = pairStatistics();
    EXPECT_EQ(s.received_sample_count.total, 3);
    EXPECT_EQ(s.duplicate_sample_count.total, 2);
    COMMENDLocalReaderStatistics r{};
    ASSERT_EQ(slots()->getLocalReaderStatistics(slots(), &r, &readerWR, 0, worker), 1);
    EXPECT_EQ(r.received_sample_count.total, 3);

    // The hook stays in place for the "cursors" case, so a removed pair must be unreachable by
    // that way as well.
    ASSERT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 1);
    events.calls.clear();
    sendData(5, pattern(8));
    EXPECT_TRUE(events.calls.empty()) << "a removed pair is not reopened";
    EXPECT_EQ(readerEa->owner, nullptr);
}

// false runs the test with reopening allowed and is named "reopened"; true refuses it and is named
// "cursors".
INSTANTIATE_TEST_SUITE_P(ReopenOrCursor, BeReaderRecordAccess, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "cursors" : "reopened"; });

} // namespace
