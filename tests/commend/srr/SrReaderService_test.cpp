/* The reliable reader service: readers, remote writers, the preemptive
 * ACKNACK on the wire, the periodic ACK event, the start position and the
 * batch bookkeeping. Runs on the reliability harness (real generator,
 * interpreter and sender; recorded sends and events; a manual clock). */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/srr/SrReaderService.h"
#include "support/LogCapture.h"
#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "support/ParamName.h"
#include "support/ReliabilityHarness.h"
#include "vrak/table/Cursor.h"

#include "SrReaderServiceTestSupport.h"

namespace {

using namespace srrtest;
using reliabilitytest::be32;
using reliabilitytest::hex;
using reliabilitytest::le32;
using reliabilitytest::submessagesOf;

/* ---- The preemptive ACKNACK -------------------------------------------------------- */

struct PreemptiveCase {
    // One row of the table. `announced` and `reserved` go into the writer's property, the rest is
    // what the wire must show. `lead` is the first sequence number of the set, `bits` its length
    // and `words` the bitmap, filled from the top bit down. With 5 announced and 3 reserved, 4 and
    // 5 are missing: lead 4, 2 bits, 0xC0000000.
    const char *name;
    VRAKSequenceNumber announced;
    VRAKSequenceNumber reserved;
    bool sends;
    uint8_t finalFlag;
    VRAKSequenceNumber lead;
    uint32_t bits;
    std::vector<uint32_t> words;
};

// Joins the service fixture with gtest's parameter interface, so each row of the table gets a
// fresh service and one writer.
class SrReaderPreemptiveTest : public SrReaderServiceTest, public ::testing::WithParamInterface<PreemptiveCase> {};

/* What a new writer is first told, by what its matching announced. */
TEST_P(SrReaderPreemptiveTest, NewWriterGetsThePreemptiveAcknackOnTheWire)
{
    const PreemptiveCase &c = GetParam();
    ASSERT_EQ(createReader(readerProperty()), 1);
    ASSERT_EQ(assertWriter(1, writerProperty(c.announced, c.reserved)), 1);
    // With nothing missing there must be no ACKNACK at all. The row's remaining wire fields are
    // placeholders then and are not compared.
    if (!c.sends) {
        EXPECT_TRUE(acks().empty());
    } else {
        ASSERT_EQ(sent().size(), 1u);
        ASSERT_EQ(sent()[0].destinations.size(), 1u) << "to the writer's one reachable locator";
        const auto a = acks();
        ASSERT_EQ(a.size(), 1u);
        // The last argument is the ACKNACK's count. This is the first one the reader sends, so it
        // is 1. The comparison covers the whole submessage, which pins the byte layout as well as
        // the values.
        const std::string expected = acknack(c.finalFlag, writerGuid(1).objectId, c.lead, c.bits, c.words, 1);
        EXPECT_EQ(hex(a[0].bytes), hex(expected));
    }
    // The writer's record is checked in both branches: the state below has to hold for a silent
    // start as well as for one that sent an ACKNACK.
    COMMENDSrReaderServiceRemoteWriterRW rw;
    ASSERT_TRUE(writerArea(1, &rw));
    EXPECT_EQ(rw.preemptiveAckPending, 1) << "the preemptive phase starts whether or not something was sent";
    EXPECT_EQ(rw.preemptiveAckSn.high, -1);
    // The two counters are summed because the test does not care whether the message was booked as
    // a NACK or as an ACK, only that it was counted exactly once, or not at all when nothing went
    // out.
    EXPECT_EQ(rw.statistics.sent_nack_count.total + rw.statistics.sent_ack_count.total, c.sends ? 1 : 0);
}

// The set runs from the number after `reserved` up to `announced`. Ten announced and none reserved
// gives base 1 and ten bits, 0xFFC00000. Forty gives a full first word and eight bits in a second
// one, 0xFF000000, which covers the step over a word boundary. An unknown announcement still sends
// an empty set, while one that is fully reserved sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Announced, SrReaderPreemptiveTest,
    ::testing::Values(PreemptiveCase{"NothingKnown", UNKNOWN, UNKNOWN, true, 0, {0, 1}, 0, {}},
                      PreemptiveCase{"Sn10NothingReserved", {0, 10}, UNKNOWN, true, 0, {0, 1}, 10, {0xFFC00000u}},
                      PreemptiveCase{"Sn5Reserved3", {0, 5}, {0, 3}, true, 0, {0, 4}, 2, {0xC0000000u}},
                      PreemptiveCase{"AllReserved", {0, 10}, {0, 10}, false, 0, {0, 0}, 0, {}},
                      PreemptiveCase{
                          "Sn40Crossing32", {0, 40}, {0, 0}, true, 0, {0, 1}, 40, {0xFFFFFFFFu, 0xFF000000u}}),
    [](const ::testing::TestParamInfo<PreemptiveCase> &caseInfo) {
        // The suffix makes a failing case readable by name. gtest needs it to be unique within the
        // suite and made of characters valid in a test name.
        return testsupport::paramName(caseInfo.param.name);
    });

TEST_F(SrReaderServiceTest, DisabledPreemptiveNackSendsNothingAndPostsNoEvent)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    // Ten announced samples draw a NACK in the table above, so the silence checked here comes from
    // this switch and not from a lack of missing samples.
    p.disablePreemptiveNack = 1;
    ASSERT_EQ(createReader(p), 1);
    ASSERT_EQ(assertWriter(1, writerProperty({0, 10})), 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(posted().empty());
    COMMENDSrReaderServiceRemoteWriterRW rw;
    ASSERT_TRUE(writerArea(1, &rw));
    // With the switch set the writer never enters the preemptive phase, so no later periodic run
    // has a reason to repeat a NACK for it.
    EXPECT_EQ(rw.preemptiveAckPending, 0);
}

/* The periodic ACK event: posted once per reader with the reader's
 * reference and epoch, repeating the NACK while the writer is in its
 * preemptive phase (the second repeat twice the period after the first),
 * and not re-armed after the reader is gone. */
TEST_F(SrReaderServiceTest, PeriodicAckEventIsPostedRepeatsAndStopsWithTheReader)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    ASSERT_EQ(assertWriter(1, writerProperty({0, 10})), 1);
    ASSERT_EQ(assertWriter(2, writerProperty({0, 10})), 1);
    ASSERT_EQ(posted().size(), 1u) << "one event per reader, not per writer";
    // Taken as a copy, so the first posting can still be examined whatever is posted afterwards.
    const reliabilitytest::PostedEvent event = posted()[0];
    EXPECT_EQ(event.listener, &service_->ackPeriodicEventListener.parent);
    EXPECT_EQ(event.time.sec, now().sec + 1);
    ASSERT_EQ(event.cookie.size(), (size_t)COMMEND_SRR_PERIODIC_EVENT_COOKIE_LENGTH);
    // Only the leading part of the cookie is compared, the weak reference to the reader's record.
    // The length check before it makes sure the cookie is complete.
    EXPECT_EQ(memcmp(event.cookie.data(), &readerWR_, sizeof(readerWR_)), 0);
    ASSERT_NE(event.activity.activityResource.resource.format, nullptr);
    // Parameter slots are plain integers, so the string in slot 0 has to be cast back to a
    // pointer. Slot 4 holds the object id of writer 1, whose assertion posted the event; writer 2
    // found it posted already.
    EXPECT_STREQ((const char *)(uintptr_t)event.activity.activityResource.parameterStorage[0], "DW");
    EXPECT_EQ(event.activity.activityResource.parameterStorage[4], writerGuid(1).objectId);
    COMMENDSrReaderServiceReaderRW reader;
    ASSERT_TRUE(readerArea(&reader));
    EXPECT_EQ(reader.ackPeriodicEventPosted, 1);
    // One preemptive ACKNACK went to each of the two writers, and both took their number from the
    // reader's single counter. The repeats below continue from 3.
    EXPECT_EQ(reader.ackCount, 2);

    const size_t before = acks().size();
    // One and a half seconds, past the due time checked above, so exactly the first run is due.
    advance({1, 0x80000000u});
    fireDue();
    EXPECT_EQ(acks().size(), before + 2) << "both writers are still waiting for a heartbeat";
    // The second repeat waits twice as long as the first, so a shorter step here could leave the
    // event pending and the count unchanged.
    advance({2, 0});
    fireDue();
    EXPECT_EQ(acks().size(), before + 4) << "the event re-armed itself";
    const auto a = acks();
    // Two first ACKNACKs and two rounds of two repeats make six messages, so the last one, to
    // writer 2, carries count 6. Its set is still 1 to 10 because nothing has been received in
    // between.
    EXPECT_EQ(hex(a.back().bytes), hex(acknack(0, writerGuid(2).objectId, {0, 1}, 10, {0xFFC00000u}, 6)));

    // The event is still pending when the reader goes. It will run with a cookie that refers to a
    // removed record and must recognise that by itself.
    ASSERT_EQ(service_->parent.destroyReader(&service_->parent, READER_ID, worker_), 1);
    // Two steps of two seconds: together they reach a spacing doubled once more to four seconds,
    // and the second run would also expose an event that had re-armed itself in the first.
    advance({2, 0});
    fireDue();
    advance({2, 0});
    fireDue();
    EXPECT_EQ(acks().size(), before + 4) << "a destroyed reader's event neither sends nor re-arms";
}

/* A writer that has announced nothing is told so by an empty set based at
 * 1, by the first preemptive ACKNACK and by every periodic repeat alike:
 * strict writers drop a set based at 0 as malformed. */
TEST_F(SrReaderServiceTest, EveryPreemptiveAcknackToAWriterWithNothingIsBasedAtOne)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    advance({1, 0x80000000u});
    fireDue();
    advance({2, 0}); /* the spacing doubled */
    fireDue();
    const auto a = acks();
    ASSERT_EQ(a.size(), 3u) << "the preemptive ACKNACK and two periodic repeats";
    for (size_t i = 0; i < a.size(); ++i) {
        // Base 1 with zero bits and no bitmap words is the empty set. The count rises by one per
        // message, 1 to 3, so a repeat is a new ACKNACK and not a resend of the old bytes.
        EXPECT_EQ(hex(a[i].bytes), hex(acknack(0, writerGuid(1).objectId, {0, 1}, 0, {}, (int32_t)i + 1)))
            << "ACKNACK " << i;
    }
}

/* A writer that never sends a HEARTBEAT (dead, or forged to name another
 * host's address) is asked ever more rarely: the periodic ACKNACKs to it
 * go out twice as far apart each time, from the reader's nackPeriod up to
 * a few seconds. */
TEST_F(SrReaderServiceTest, PreemptiveAcknacksToASilentWriterBackOffToAFewSeconds)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    // The fraction counts in units of 2^-32 s, so 0x40000000 is a quarter of a second. The loop
    // moves the clock by the same amount, which makes one tick equal to one period.
    p.nackPeriod = {0, 0x40000000u}; /* 250 ms */
    ASSERT_EQ(createReader(p), 1);
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    // Holds tick numbers. The ACKNACK sent by the assertion itself came before the loop and is not
    // among them.
    std::vector<int32_t> at; /* quarter seconds at which an ACKNACK went, over 24 s */
    for (int32_t q = 1; q <= 96; ++q) {
        const size_t before = acks().size();
        advance({0, 0x40000000u});
        fireDue();
        // Compares sizes instead of counting messages, so a tick is noted once however many
        // ACKNACKs it produced.
        if (acks().size() > before) at.push_back(q);
    }
    std::vector<int32_t> gaps;
    // The expected ticks are 1, 3, 7, 15, 31, 47 and so on. Their differences are 2, 4, 8, 16, 16,
    // where the doubling stops at 16 ticks, or 4 s.
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    // Must stop the test when there are fewer gaps, since the comparison below builds a range of
    // six elements from the start of the vector.
    ASSERT_GE(gaps.size(), 6u);
    const std::vector<int32_t> doubling = {2, 4, 8, 16, 16, 16}; /* 0.5 s, 1 s, 2 s, then 4 s */
    EXPECT_EQ(std::vector<int32_t>(gaps.begin(), gaps.begin() + 6), doubling);
    // Runs over the later gaps too, so the limit is checked to the end of the 24 s and not just
    // for the six compared above.
    for (int32_t g : gaps) EXPECT_LE(g, 16) << "never more than 4 s apart";
    EXPECT_EQ(at[0], 1) << "the first repeat one period after the preemptive ACKNACK";
}

/* ---- Readers ------------------------------------------------------------------------ */

TEST_F(SrReaderServiceTest, ReaderRecordTakesItsSettingsAndRefusesADuplicateId)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    // One more than a full 32-bit word, the smallest size that shows whether the word count is
    // rounded up.
    p.receiveWindowSize = 33;
    // The epoch seeds both the ACKNACK and the NACK_FRAG counter, and being non-zero it can be
    // told apart from a record that was merely cleared.
    p.initialAckEpoch = 7;
    p.roundTripTime = {0, 0};
    ASSERT_EQ(createReader(p), 1);
    COMMENDSrReaderServiceReaderRW rw;
    ASSERT_TRUE(readerArea(&rw));
    EXPECT_EQ(rw.receiveWindowWords, 2) << "33 bits take two words";
    EXPECT_EQ(rw.ackCount, 7);
    EXPECT_EQ(rw.nackFragCount, 7);
    EXPECT_EQ(rw.nackListDescription.createNodeFnc, nullptr) << "no round-trip time, no nack lists";
    // The other setting is covered in WriterEntersBatchModeOnlyWithItsFirstBatch, where
    // `perWriterBatchResources` is 0 and the pool exists as soon as the reader does.
    EXPECT_EQ(rw.batchInfoPool, nullptr) << "per-writer batch resources are made on demand";
    // The growth settings live in the record's read-only area, which `readerArea` does not
    // deliver, so the test walks to the record with a cursor of its own.
    VRAKCursor *cursor = nullptr;
    ASSERT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->parent.readerCursor, &cursor, nullptr, worker_), 1);
    const uint32_t id = READER_ID;
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &id), 1);
    const auto *ro = static_cast<const COMMENDSrReaderServiceReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    ASSERT_NE(ro->batchInfoGrowth, nullptr);
    EXPECT_EQ(ro->batchInfoGrowth->initial, 8) << "twice the initial remote-writer count";
    EXPECT_EQ(ro->batchInfoGrowth->maximal, -1);
    // Finished only after the last use of `ro`, which points into the record the cursor stands on.
    // It also has to come before the next `createReader`, which works on the same table.
    VRAKCursor_finish(cursor);

    // The refusal is recognised by its log text, so the level and all submodules have to be
    // switched on before the call.
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_FATAL;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    // A value other than 7, so that a duplicate creation that overwrote the record would show up
    // in `ackCount`.
    p.initialAckEpoch = 99;
    EXPECT_EQ(createReader(p), 0);
    EXPECT_TRUE(logtest::logged("!precondition"));
    ASSERT_TRUE(readerArea(&rw));
    EXPECT_EQ(rw.ackCount, 7) << "the existing reader is untouched";
    EXPECT_EQ(assertWriter(1, writerProperty({0, 3})), 1) << "and keeps working";
}

/* Removing writers and the reader leaves no record, no interpreter row, no
 * sender destination and no session entry port behind. */
TEST_F(SrReaderServiceTest, RemovalsLeaveEmptyTablesAndNoRegistrations)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    COMMENDSrReaderServiceRemoteWriterProperty p = writerProperty({0, 10});
    // The session locator is what makes each writer open an entry port. Without it the entry port
    // checks below would pass with nothing to release.
    p.sessionLocators[0] = reachable("10.0.0.1", 7500);
    p.sessionLocatorCount = 1;
    // The three writers share the same locators, yet each has its own record, interpreter row and
    // entry port. Removing one must therefore not take anything from the others.
    for (uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(assertWriter(n, p), 1);
    EXPECT_EQ(recordCount(service_->parent.remoteWriterCursor), 3);
    EXPECT_EQ(interpreterRows().size(), 3u);
    EXPECT_EQ(openEntryports().size(), 3u);

    const MIGRtpsGuid second = writerGuid(2);
    ASSERT_EQ(service_->parent.removeRemoteWriter(&service_->parent, READER_ID, &second, worker_), 1);
    EXPECT_EQ(recordCount(service_->parent.remoteWriterCursor), 2);
    const auto rows = interpreterRows();
    ASSERT_EQ(rows.size(), 2u);
    // Word 3 of a row's key is the writer's object id, so this shows that the row which
    // disappeared was the one of writer 2.
    for (const auto &row : rows) EXPECT_NE(row.words[3], second.objectId);
    EXPECT_EQ(service_->parent.removeRemoteWriter(&service_->parent, READER_ID, &second, worker_), 0)
        << "an unknown writer is refused";

    // Two writers are still matched at this point. Destroying the reader has to remove them along
    // with it, which the empty tables below confirm.
    ASSERT_EQ(service_->parent.destroyReader(&service_->parent, READER_ID, worker_), 1);
    EXPECT_EQ(recordCount(service_->parent.remoteWriterCursor), 0);
    EXPECT_EQ(recordCount(service_->parent.readerCursor), 0);
    EXPECT_TRUE(interpreterRows().empty());
    EXPECT_TRUE(openEntryports().empty());
    // The writers use the same address, so a send resource can have several users. The number
    // reaches zero only when the last reference is given back.
    EXPECT_EQ(faketransport::openSendResources(fake_), 0u) << "every destination reference was dropped";
    EXPECT_EQ(service_->parent.destroyReader(&service_->parent, READER_ID, worker_), 0);
}

/* A re-assertion keeps the receive state, refreshes destinations in
 * candidate order and restarts the statistics. */
TEST_F(SrReaderServiceTest, ReassertionReplacesChangedLocatorsAndResetsStatistics)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    COMMENDSrReaderServiceRemoteWriterProperty p = writerProperty({0, 10});
    p.locators[1] = reachable("10.0.0.2", 7410);
    p.locatorCount = 2;
    ASSERT_EQ(assertWriter(1, p), 1);
    // A snapshot from before the change. The destination references and the statistics are
    // compared with it after the re-assertion.
    COMMENDSrReaderServiceRemoteWriterRW first;
    ASSERT_TRUE(writerArea(1, &first));
    ASSERT_EQ(first.destinationCount, 2);
    EXPECT_EQ(first.statistics.sent_nack_count.total, 1);

    p.locators[0] = reachable("10.0.0.3", 7410); /* replaces 10.0.0.1 */
    // Ten was announced before. Taking over the 4 would make the reader forget samples 5 to 10,
    // which it still has to ask for.
    p.lastAnnouncedSn = {0, 4};                  /* lower: ignored */
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    // Drops the messages of the first assertion, so the counts below belong to the re-assertion
    // alone: one locator deleted and one added, although two were passed in.
    logtest::clearCaptured();
    ASSERT_EQ(assertWriter(1, p), 1);
    EXPECT_EQ(logtest::countLogged("deleted for remote writer"), 1) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged("added to remote writer"), 1);
    COMMENDSrReaderServiceRemoteWriterRW second;
    ASSERT_TRUE(writerArea(1, &second));
    ASSERT_EQ(second.destinationCount, 2);
    // Destinations are held as weak references, so equal bytes mean the same destination record
    // and not just one with the same address. Slot 1 keeps its place although slot 0 was replaced.
    EXPECT_EQ(memcmp(&second.destinations[1], &first.destinations[1], sizeof(VRAKWeakReference)), 0)
        << "the unchanged locator keeps its destination";
    EXPECT_NE(memcmp(&second.destinations[0], &first.destinations[0], sizeof(VRAKWeakReference)), 0);
    EXPECT_EQ(second.lastAnnouncedSn.low, 10u) << "never lowered";
    EXPECT_EQ(second.statistics.sent_nack_count.total, 0) << "no preemptive NACK to a known writer";
    EXPECT_EQ(acks().size(), 1u);

    // The forced NACK still covers 1 to 10, although the property now says 4: the set is built
    // from the announcement kept in the record. Its count is 2, as the re-assertion before it sent
    // nothing.
    p.forcePreemptiveAck = 1;
    ASSERT_EQ(assertWriter(1, p), 1);
    ASSERT_EQ(acks().size(), 2u) << "unless the matching asks for it";
    EXPECT_EQ(hex(acks()[1].bytes), hex(acknack(0, writerGuid(1).objectId, {0, 1}, 10, {0xFFC00000u}, 2)));
    EXPECT_EQ(posted().size(), 1u) << "the periodic event is already scheduled";
}

TEST_F(SrReaderServiceTest, WriterWithoutReachableLocatorIsCreatedWithAWarning)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    COMMENDSrReaderServiceRemoteWriterProperty p = writerProperty({0, 10});
    // Replaces the only locator of the writer, leaving it with no usable destination.
    p.locators[0] = unreachable(7410);
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    // Success is required here: the record has to exist even though the reader cannot answer the
    // writer yet.
    ASSERT_EQ(assertWriter(1, p), 1);
    EXPECT_TRUE(logtest::logged("has no addressable locators"));
    COMMENDSrReaderServiceRemoteWriterRW rw;
    ASSERT_TRUE(writerArea(1, &rw));
    EXPECT_EQ(rw.destinationCount, 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(logtest::logged("No destinations available")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("send preemptive NACK")) << "the failed send is only a warning";
    // The statistics count attempts. The NACK was built and handed over for sending, and having no
    // destination does not take it back.
    EXPECT_EQ(rw.statistics.sent_nack_count.total, 1) << "counted all the same";
}

TEST_F(SrReaderServiceTest, SetReaderPropertyChangesThePeriodOnly)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    ASSERT_EQ(assertWriter(1, writerProperty({0, 10})), 1);
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    p.nackPeriod = {3, 0};
    // Differs from the 256 the reader was created with, so that a window wrongly taken over would
    // be visible in the reader as well as in the writer's bitmap.
    p.receiveWindowSize = 33;
    ASSERT_EQ(service_->parent.setReaderProperty(&service_->parent, READER_ID, &p, worker_), 1);
    COMMENDSrReaderServiceReaderRW reader;
    ASSERT_TRUE(readerArea(&reader));
    EXPECT_EQ(reader.nackPeriod.sec, 3);
    EXPECT_EQ(reader.receiveWindowSize, 256) << "the window is fixed at creation";
    COMMENDSrReaderServiceRemoteWriterRW rw;
    ASSERT_TRUE(writerArea(1, &rw));
    // The bitmap of a writer that is already matched was sized at its assertion and must keep that
    // size, as its received bits are stored in it.
    EXPECT_EQ(rw.receivedBitmap.bitCount, 256);
    // A reader id that was never created is refused, and no record is made for it.
    EXPECT_EQ(service_->parent.setReaderProperty(&service_->parent, READER_ID + 1, &p, worker_), 0);
}

/* The AppAck flush event: one per reader, posted again only after a run
 * that found nothing to do cleared the reader's flag. */
TEST_F(SrReaderServiceTest, AppAckFlushEventIsPostedOncePerReader)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    // Keeps the periodic ACK event out of the way, so every posting recorded in this test is the
    // AppAck flush event.
    p.disablePreemptiveNack = 1;
    p.appAckSamplesThreshold = 1;
    // Half a second, as 0x80000000 is half of 2^32. The posted fraction checked below comes from
    // it.
    p.appAckPeriod = {0, 0x80000000u};
    ASSERT_EQ(createReader(p), 1);
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    ASSERT_EQ(assertWriter(2, writerProperty()), 1);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].listener, &service_->appAckFlushEventListener.parent);
    EXPECT_EQ(posted()[0].cookie.size(), (size_t)COMMEND_SRR_EVENT_COOKIE_LENGTH);
    EXPECT_EQ(posted()[0].time.frac, 0x80000000u);
    // The event stays posted when the writers go. Its next run has nothing to flush, and that is
    // the case in which it clears the flag instead of posting itself again.
    for (uint32_t n : {1u, 2u}) { /* the run then finds no writer to serve */
        const MIGRtpsGuid guid = writerGuid(n);
        ASSERT_EQ(service_->parent.removeRemoteWriter(&service_->parent, READER_ID, &guid, worker_), 1);
    }
    advance({1, 0});
    fireDue();
    COMMENDSrReaderServiceReaderRW reader;
    ASSERT_TRUE(readerArea(&reader));
    EXPECT_EQ(reader.appAckFlushEventPosted, 0);
    ASSERT_EQ(assertWriter(3, writerProperty()), 1);
    // One posting from writer 1 and one from writer 3. A total of 2 also shows that the run in
    // between added none.
    EXPECT_EQ(posted().size(), 2u);
}

/* A failed event posting fails the assertion but the writer stays whole:
 * registered, and removable. */
TEST_F(SrReaderServiceTest, FailedEventPostingKeepsAConsistentWriter)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    // Switched on after the reader exists, because it is the first writer's assertion that posts
    // the event.
    events().failPosts(true);
    EXPECT_EQ(assertWriter(1, writerProperty({0, 10})), 0);
    EXPECT_TRUE(logtest::logged("!add event"));
    // The posting comes after the record and the interpreter row were made, and its failure does
    // not undo them. A caller that sees the 0 can still remove the writer in the usual way, as
    // done below.
    EXPECT_EQ(recordCount(service_->parent.remoteWriterCursor), 1);
    EXPECT_EQ(interpreterRows().size(), 1u);
    const MIGRtpsGuid guid = writerGuid(1);
    EXPECT_EQ(service_->parent.removeRemoteWriter(&service_->parent, READER_ID, &guid, worker_), 1);
    EXPECT_TRUE(interpreterRows().empty());
}

/* A shutdown with readers and writers still matched gives everything back;
 * a second one finds the tables gone. */
TEST_F(SrReaderServiceTest, ShutdownReleasesMatchedWritersAndRunsOnce)
{
    ASSERT_EQ(createReader(readerProperty()), 1);
    COMMENDSrReaderServiceRemoteWriterProperty p = writerProperty({0, 10});
    p.sessionLocators[0] = reachable("10.0.0.1", 7500);
    p.sessionLocatorCount = 1;
    ASSERT_EQ(assertWriter(1, p), 1);
    ASSERT_EQ(assertWriter(2, p), 1);
    // Called without removing the writers or destroying the reader first, so the shutdown itself
    // has to release rows, entry ports and destinations.
    COMMENDSrReaderService_shutdown(&service_->parent, worker_);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_TRUE(interpreterRows().empty());
    EXPECT_TRUE(openEntryports().empty());
    EXPECT_EQ(faketransport::openSendResources(fake_), 0u);
    logtest::clearCaptured();
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    // Uses the same service pointer again: the first shutdown drops the tables but must leave the
    // service structure readable. The second one then fails at its first table and logs that.
    COMMENDSrReaderService_shutdown(&service_->parent, worker_);
    EXPECT_TRUE(logtest::logged("!start srr remoteWriter"));
}

/* Every allocation of a reader's and a writer's life failing in turn:
 * what a failed step made is given back, and nothing stays behind. */
TEST_F(SrReaderServiceTest, FailedAllocationsLeaveNothingBehind)
{
    COMMENDSrReaderServiceReaderProperty readerP = readerProperty();
    // Zero batch resources per writer makes the reader allocate its batch pool at creation, and
    // the non-zero round-trip time below adds the nack lists. Both widen the set of allocations
    // the walk can make fail.
    readerP.perWriterBatchResources = 0;
    readerP.roundTripTime = {0, 0x10000000u};
    COMMENDSrReaderServiceRemoteWriterProperty writerP = writerProperty({0, 10});
    writerP.sessionLocators[0] = reachable("10.0.0.1", 7500);
    writerP.sessionLocatorCount = 1;
    // The body is run again and again with a different allocation failing, until a run gets
    // through. Every run uses the same reader and writer ids, so a record left behind by one would
    // disturb the next.
    const allocwalk::Result r = allocwalk::walk([&] {
        const bool created = createReader(readerP) == 1;
        const bool asserted = created && assertWriter(1, writerP) == 1;
        // Called even when the creation or the assertion failed: a reader whose writer could not
        // be completed still has to be destroyable. Without a reader it simply returns 0.
        const bool destroyed = service_->parent.destroyReader(&service_->parent, READER_ID, worker_) == 1;
        for (int i = 0; i < 3; ++i) cleanup();
        fireDue();
        return created && asserted && destroyed;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that never made an allocation fail and would complete without having
    // tested anything.
    EXPECT_GT(r.failurePoints, 0);
    EXPECT_EQ(recordCount(service_->parent.readerCursor), 0);
    EXPECT_TRUE(interpreterRows().empty());
}

/* ---- Candidate locators ------------------------------------------------------------ */

struct CandidateCase {
    // One row for the candidate selection. `aliases` is the reader's transport list, `udpAddress`
    // replaces the loopback address when it is not null, and `expectedKinds` lists the surviving
    // locators in order.
    const char *name;
    const char *aliases;
    int32_t ignoreSharedMemory;
    int32_t sameHost;
    const char *udpAddress;
    bool wan;
    std::vector<int32_t> expectedKinds;
};

class SrReaderCandidateTest : public SrReaderServiceTest, public ::testing::WithParamInterface<CandidateCase> {};

/* Which of a writer's locators the reader talks to: with shared memory in
 * reach, this host's UDP addresses (when the reader prefers shared memory
 * for them) and WAN locators are left out; otherwise all are kept. */
TEST_P(SrReaderCandidateTest, SharedMemoryReplacesSameHostUdp)
{
    const CandidateCase &c = GetParam();
    // Both transports are installed in every case, so the outcome depends on the row's settings
    // and not on what the host offers.
    install(fake(ZEPH_TRANSPORT_CLASSID_SHMEM, "shmem"), "shmem");
    installUdpv4();
    // The selection is called directly with a read-only area on the stack. No reader is created;
    // the area is cleared and only the two fields that the cases vary are filled in.
    COMMENDSrReaderServiceReaderRO ro;
    memset(&ro, 0, sizeof(ro));
    strcpy(ro.transportAliases.value, c.aliases);
    ro.parent.udpv4SameHostPreference = c.sameHost;
    COMMENDSrReaderServiceRemoteWriterProperty p = writerProperty();
    p.ignoreSharedMemory = c.ignoreSharedMemory;
    p.locators[0] = netiotest::loopbackLocatorInfo(7410).locator;
    if (c.udpAddress != nullptr) {
        const std::vector<uint8_t> a = cfgtest::addressOf(c.udpAddress);
        memcpy(p.locators[0].address, a.data(), 16);
    }
    if (c.wan) p.locators[0].kind = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    // Copied after the address was set, so the shared memory locator names the same address as the
    // UDP one and the two differ only in kind.
    p.locators[1] = p.locators[0];
    p.locators[1].kind = ZEPH_TRANSPORT_CLASSID_SHMEM;
    p.locatorCount = 2;
    ORXNetioLocator out[COMMEND_SRR_LOCATOR_MAX];
    // Starts at -1 so that a call which leaves the count alone yields an empty list, which no row
    // expects.
    int32_t count = -1;
    ASSERT_EQ(COMMENDSrReaderService_getCandidateLocators(service_, &count, out, &ro, &p, worker_), 1);
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < count; ++i) kinds.push_back(out[i].kind);
    EXPECT_EQ(kinds, c.expectedKinds);
}

constexpr int32_t UDP = ZEPH_TRANSPORT_CLASSID_UDPv4;
constexpr int32_t SHM = ZEPH_TRANSPORT_CLASSID_SHMEM;
constexpr int32_t WAN = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;

// An empty alias list lets shared memory count as in reach. Where it does not count, the UDP
// locator stays, and the shared memory one is passed through all the same: this step does not
// remove it. The WAN row has the same-host preference off, which shows that WAN locators are
// dropped regardless of it.
INSTANTIATE_TEST_SUITE_P(
    Locators, SrReaderCandidateTest,
    ::testing::Values(CandidateCase{"SameHostUdpDropped", "", 0, 1, nullptr, false, {SHM}},
                      CandidateCase{"ShmemNamedAmongAliases", "udpv4,shmem", 0, 1, nullptr, false, {SHM}},
                      CandidateCase{"AliasesWithoutShmem", "udpv4", 0, 1, nullptr, false, {UDP, SHM}},
                      CandidateCase{"SharedMemoryIgnored", "", 1, 1, nullptr, false, {UDP, SHM}},
                      CandidateCase{"NoSameHostPreference", "", 0, 0, nullptr, false, {UDP, SHM}},
                      CandidateCase{"OtherHostKept", "", 0, 1, "192.0.2.7", false, {UDP, SHM}},
                      CandidateCase{"WanDropped", "", 0, 0, nullptr, true, {SHM}}),
    [](const ::testing::TestParamInfo<CandidateCase> &caseInfo) {
        return testsupport::paramName(caseInfo.param.name);
    });

/* ---- The start position -------------------------------------------------------------- */

TEST_F(SrReaderServiceTest, LastReceivedSnAnswersWithItsCodes)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    p.receiveWindowSize = 33; /* two words, fewer bits than the writer's limit */
    ASSERT_EQ(createReader(p), 1);
    ASSERT_EQ(assertWriter(1, writerProperty()), 1);
    const MIGRtpsGuid guid = writerGuid(1);
    const MIGRtpsGuid stranger = writerGuid(9);
    // `ok` is the return value and `code` the result written through the pointer. Both are
    // checked, since a caller can look at either.
    struct Step {
        const char *what;
        const MIGRtpsGuid *guid;
        VRAKSequenceNumber sn;
        int32_t ok;
        int32_t code;
    };
    // The order matters because the steps act on the same writer. Zero comes first and must not
    // use up the one chance to set the start, otherwise the fourth step would fail. The fifth is
    // refused only because the fourth succeeded.
    const Step steps[] = {
        {"zero changes nothing", &guid, {0, 0}, 1, COMMEND_SRR_LAST_SN_RESULT_OK},
        {"negative SN", &guid, {-2, 0}, 0, COMMEND_SRR_LAST_SN_RESULT_REFUSED},
        {"unknown writer", &stranger, {0, 5}, 0, COMMEND_SRR_LAST_SN_RESULT_REFUSED},
        {"sets the start", &guid, {0, 5}, 1, COMMEND_SRR_LAST_SN_RESULT_OK},
        {"only once", &guid, {0, 8}, 0, COMMEND_SRR_LAST_SN_RESULT_REFUSED},
    };
    for (const Step &s : steps) {
        // A value that is none of the expected codes, so a path that returns without writing a
        // code is noticed.
        int32_t code = -7;
        int32_t kind = 0;
        EXPECT_EQ(service_->parent.setReaderLastReceivedSn(&service_->parent, &code, READER_ID, s.guid, &kind, &s.sn,
                                                           worker_),
                  s.ok)
            << s.what;
        EXPECT_EQ(code, s.code) << s.what;
    }
    COMMENDSrReaderServiceRemoteWriterRW rw;
    ASSERT_TRUE(writerArea(1, &rw));
    // Everything up to 5 counts as received, so the bitmap starts at 6, the next number wanted.
    // The refused attempt with 8 left no trace.
    EXPECT_EQ(rw.lastReservedSn.low, 5u);
    EXPECT_EQ(rw.receivedBitmap.base.low, 6u);
    EXPECT_EQ(rw.receivedBitmap.bitCount, 64) << "the writer's 256 bits are cut to the words the bitmap holds";
}

/* ---- Batches ------------------------------------------------------------------------- */

/* A reader that makes its batch resources up front still acknowledges a
 * writer with plain ACKNACKs until that writer sends a batch. */
TEST_F(SrReaderServiceTest, WriterEntersBatchModeOnlyWithItsFirstBatch)
{
    COMMENDSrReaderServiceReaderProperty p = readerProperty();
    // Makes the pool at creation. Having the resources is thus separated from being in batch mode,
    // which is the writer's own state.
    p.perWriterBatchResources = 0;
    ASSERT_EQ(createReader(p), 1);
    COMMENDSrReaderServiceReaderRW reader;
    ASSERT_TRUE(readerArea(&reader));
    EXPECT_NE(reader.batchInfoPool, nullptr) << "pre-allocated at creation";
    ASSERT_EQ(assertWriter(1, writerProperty({0, 10})), 1);
    const auto a = acks();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, ACKNACK_ID) << "not ACK_BATCH";
    COMMENDSrReaderServiceRemoteWriterRW rw;
    ASSERT_TRUE(writerArea(1, &rw));
    // No batch has arrived, so the flag is clear and the writer owns no list, although the
    // reader's pool could already serve one.
    EXPECT_EQ(rw.batchMode, 0);
    EXPECT_EQ(rw.batchInfoList, nullptr);
}

/* The batch bookkeeping over a reader area of its own. */
class SrReaderBatchTest : public ::testing::Test {
protected:
    // Works without a service: both areas are cleared, then a single call makes the pool and the
    // list description in the reader and the list in the writer.
    void SetUp() override
    {
        memset(&reader_, 0, sizeof(reader_));
        memset(&writer_, 0, sizeof(writer_));
        const VRAKFastBufferPoolGrowthProperty growth = {4, -1, -1};
        ASSERT_EQ(COMMENDSrReaderServiceRemoteWriterRW_assertBatchInfoResources(&writer_, &reader_, &growth, nullptr),
                  1);
    }
    // The order follows ownership. The batch records go back to the pool first, then the list is
    // deleted, then the description it was made from, and the pool last, when nothing taken from
    // it is in use.
    void TearDown() override
    {
        VRAKSequenceNumber next = {0, 0};
        // The highest positive sequence number, so that every listed batch lies before it.
        const VRAKSequenceNumber all = {0x7FFFFFFF, 0xFFFFFFFFu};
        COMMENDSrReaderServiceRemoteWriterRW_removeBatchInfosBefore(&reader_, &writer_, &next, &all);
        VRAKSkiplist_delete(writer_.batchInfoList);
        VRAKSkiplist_deleteDefaultAllocator(reader_.batchInfoListDescription);
        ORXOsapiHeap_freeStructure(reader_.batchInfoListDescription);
        VRAKFastBufferPool_delete(reader_.batchInfoPool);
    }
    // `offset` is the distance from the first to the last virtual SN, so a batch holds `offset` +
    // 1 of them: 3 starting at 1 means 1 to 4. A failed assertion in here ends the helper only,
    // not the calling test.
    void add(uint32_t batchSn, uint32_t firstVirtual, int32_t offset)
    {
        const VRAKSequenceNumber b = {0, batchSn}, v = {0, firstVirtual};
        ASSERT_EQ(COMMENDSrReaderServiceReaderRW_assertBatchInfo(&reader_, &writer_, &b, &v, offset), 1);
    }
    // Asks how many virtual SNs are unaccounted for from `sn` on. Without `batch` the count ends
    // at the last listed batch; with it, the new batch is included.
    int32_t count(uint32_t sn, const COMMENDSrReaderServiceBatchInfo *batch = nullptr)
    {
        const VRAKSequenceNumber s = {0, sn};
        return COMMENDSrReaderService_getVirtualReservedCount(&writer_, &s, batch);
    }
    COMMENDSrReaderServiceReaderRW reader_;
    COMMENDSrReaderServiceRemoteWriterRW writer_;
};

TEST_F(SrReaderBatchTest, BatchesAreListedCountedAndDropped)
{
    // Making the batch resources in SetUp is what puts the writer in batch mode; no batch has been
    // added yet.
    EXPECT_EQ(writer_.batchMode, 1);
    EXPECT_EQ(count(10), 0) << "no batch listed";
    add(1, 1, 3); /* virtual SNs 1 to 4 */
    EXPECT_EQ(count(10), 9) << "one batch: the distance from its first virtual SN";
    // The same batch number with another virtual SN. The entry from before must survive unchanged,
    // which the 5 below confirms: had 50 been taken over, it would be 51.
    add(1, 50, 0);
    EXPECT_EQ(VRAKSkiplist_getNodeCount(writer_.batchInfoList), 1) << "a batch already listed is kept";
    add(3, 8, 1);

    VRAKSequenceNumber after = {0, 0};
    const VRAKSequenceNumber upTo = {0, 2};
    COMMENDSrReaderServiceRemoteWriterRW_removeBatchInfosBefore(&reader_, &writer_, &after, &upTo);
    // Batch 1 starts at 1 with an offset of 3, so its last virtual SN is 4 and the next one is 5.
    // Batch 3 lies above the limit and stays.
    EXPECT_EQ(after.low, 5u) << "the virtual SN after the last dropped batch";
    ASSERT_EQ(VRAKSkiplist_getNodeCount(writer_.batchInfoList), 1);
    const auto *left = static_cast<const COMMENDSrReaderServiceBatchInfo *>(
        VRAKSkiplistNode_getUserData(VRAKSkiplist_getFirstNode(writer_.batchInfoList)));
    EXPECT_EQ(left->batchSn.low, 3u);
    EXPECT_EQ(left->virtualCount, 2);
}

TEST_F(SrReaderBatchTest, InconsistentBatchesCountNothing)
{
    add(1, 1, 3);
    // Batch 1 ends at 4, so the next can start at 5 at the earliest. Starting at 4 gives a gap of
    // -1, which must be reported and not subtracted from the count.
    add(2, 4, 0); /* begins on the previous batch's last virtual SN */
    logtest::ScopedCapture log;
    // The masks are globals shared by all tests of the process, so they are saved here and put
    // back before the log is examined. The check in between is an EXPECT, which lets the restoring
    // lines run even when it fails.
    const uint32_t savedMask = COMMENDLog_g_instrumentationMask, savedSub = COMMENDLog_g_submoduleMask;
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    EXPECT_EQ(count(10), 0);
    COMMENDLog_g_instrumentationMask = savedMask;
    COMMENDLog_g_submoduleMask = savedSub;
    EXPECT_TRUE(logtest::logged("negative sequence number distance"));
}

/* As the receive path asks: from the next virtual SN (below the listed
 * batches) the count is what is missing up to the last batch, or through a
 * new batch B; a next virtual SN among the batches (only from a writer whose
 * numbers contradict each other) counts nothing rather than going negative. */
TEST_F(SrReaderBatchTest, CountsWhatIsMissingAndNeverGoesNegative)
{
    add(3, 9, 3);  /* virtual SNs 9 to 12 */
    add(4, 13, 3); /* 13 to 16: directly after batch 3 */
    add(6, 21, 3); /* 21 to 24; batch 5 (17 to 20) missing */
    // Four are missing before batch 3 (9 - 5), none between batches 3 and 4, and four between 4
    // and 6 (21 - 17).
    EXPECT_EQ(count(5), 8) << "5 to 8 and 17 to 20 are missing";
    // Batch 7 with two virtual SNs from 25, directly after batch 6 ends at 24. It adds no gap,
    // only its own two.
    COMMENDSrReaderServiceBatchInfo next = {{0, 7}, {0, 25}, 1, 2};
    writer_.lastReservedSn = VRAKSequenceNumber{0, 6};
    EXPECT_EQ(count(5, &next), 10) << "the missing 8, then B's own 2";
    // 24 is the last virtual SN of batch 6, while the first listed batch starts at 9. Taking the
    // distance would give 9 - 24 = -15, so the answer has to be held at 0, with or without a new
    // batch.
    EXPECT_EQ(count(24), 0) << "a next virtual SN inside the listed batches";
    EXPECT_EQ(count(24, &next), 0);
}

/* ---- Time ---------------------------------------------------------------------------- */

TEST(SrReaderServiceTime, AdditionSaturatesAndCarries)
{
    struct Case {
        ORXNtpTime a, b, sum;
    };
    // The largest number of seconds, 2^32 - 1, which stands for infinity. It is held in 64 bits,
    // so the sums in the table can exceed it before they are cut back.
    const int64_t inf = INT64_C(0xFFFFFFFF);
    // Two halves carry into the seconds: 1.5 + 1.5 is {3, 0}. A carry may reach the limit exactly
    // and leaves the fraction at 0, but one that arrives when the seconds are already there gives
    // the largest fraction as well. Seconds that overshoot without a carry are cut to the limit,
    // and negative sums stop at its negative.
    const Case cases[] = {
        {{1, 0x80000000u}, {1, 0x80000000u}, {3, 0}},
        {{inf, 0}, {1, 0}, {inf, 0xFFFFFFFFu}},
        {{inf - 1, 0xFFFFFFFFu}, {0, 1}, {inf, 0}},
        {{inf - 1, 0}, {5, 0}, {inf, 0}},
        {{inf - 1, 0xF0000000u}, {1, 0x20000000u}, {inf, 0xFFFFFFFFu}},
        {{-inf + 1, 0}, {-5, 0}, {-inf, 0}},
    };
    for (const Case &c : cases) {
        // Left without a value on purpose of the check: the addition has to write both the seconds
        // and the fraction in each case, including those that saturate.
        ORXNtpTime r;
        COMMENDSrReaderService_addTime(&r, &c.a, &c.b);
        EXPECT_EQ(r.sec, c.sum.sec) << c.a.sec << "+" << c.b.sec;
        EXPECT_EQ(r.frac, c.sum.frac) << c.a.sec << "+" << c.b.sec;
    }
}

} // namespace
