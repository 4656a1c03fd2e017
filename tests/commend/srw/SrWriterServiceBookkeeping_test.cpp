/* Acknowledgement bookkeeping and the pending GAP of a repair: readers put
 * on the pending-acknowledgement list and what they owe, a reader's lowest
 * unacknowledged SN after an acknowledgement, the writer's firstUnackedSn
 * over all readers, the pending GAP's ranges and the GAP it sends. */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "SrWriterServiceWriteTestSupport.h"

namespace {

using namespace srwtest;

// The listener callbacks are plain functions without access to the fixture, so what they see is
// kept in globals. SetUp zeroes both counters for each test; g_firstUnackedSeen is not reset and
// means something only once g_firstUnackedCalls has risen.
int g_byRemoteReaderCalls = 0;
int g_firstUnackedCalls = 0;
VRAKSequenceNumber g_firstUnackedSeen{0, 0};

int32_t countByRemoteReader(const COMMENDWriterSampleListener *, const void *, const MIGRtpsGuid *,
                            const VRAKSequenceNumber *, VRAKWorker *)
{
    ++g_byRemoteReaderCalls;
    return 1;
}

// Keeps the SN of the latest report besides counting, so a test can check both that the writer's
// firstUnackedSn was reported once and with which value. Returning 1 reports success to the
// service.
int32_t countFirstUnacked(const COMMENDWriterSampleListener *, const VRAKSequenceNumber *, const void *,
                          const MIGRtpsGuid *, int32_t, const VRAKSequenceNumber *sn, VRAKWorker *)
{
    ++g_firstUnackedCalls;
    g_firstUnackedSeen = *sn;
    return 1;
}

class SrwBookkeepingTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override
    {
        // The counters are cleared and the callbacks are in sampleListener_ before SetUpWith runs.
        // Derived fixtures that add callbacks of their own keep the same order and call this SetUp
        // last or first accordingly.
        g_byRemoteReaderCalls = 0;
        g_firstUnackedCalls = 0;
        sampleListener_.onFirstUnackedSnChangeByRemoteReader = countByRemoteReader;
        sampleListener_.onFirstUnackedSnChange = countFirstUnacked;
        SetUpWith(4);
    }

    /* Runs f with the writer open and the reader of wr open. */
    template <typename F>
    void withReader(const VRAKWeakReference &wr, F f)
    {
        Cursors c;
        openCursors(&c);
        // A failed ASSERT leaves only this helper, so f is then not run and the test itself
        // continues. Helpers that return a result from f start it at 0 for that reason.
        ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c.readers, nullptr, &wr));
        const auto *key = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(c.readers);
        auto *rw = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(c.readers, nullptr);
        ASSERT_NE(rw, nullptr);
        // rw is valid only while f runs, because the read-write area is finished right after it
        // and the cursors are closed next. Tests therefore check the outcome afterwards through
        // reader() and writerRW(), which look the records up again.
        f(c, key, rw);
        VRAKCursor_finishReadWriteArea(c.readers);
        closeCursors(&c);
    }
    void setLocator(const VRAKWeakReference &l, uint32_t announced, uint32_t sent)
    {
        // Writes the two numbers straight into the destination's record, as if samples up to them
        // had been announced and sent, without sending anything or touching a reader. It must come
        // before pushTo, which takes the record's new values from here.
        reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
            service_->locatorCursor[2], l, worker_, [&](COMMENDWriterServiceLocatorRW *rw, VRAKCursor *) {
                rw->highestSnAnnounced = snOf(announced);
                rw->highestSnSent = snOf(sent);
            });
    }
    int32_t pendingCount()
    {
        // Works on a copy of the writer's area, so only the list's size is asked for and its nodes
        // are not walked.
        const COMMENDSrWriterServiceWriterRW w = writerRW();
        return VRAKInlineList_getSize(&w.unicastPendingAckList);
    }
    /* addRRToUnicastPendingAckList for the record's readers. */
    void pushTo(const VRAKWeakReference &l, uint32_t previousAnnounced)
    {
        Cursors c;
        openCursors(&c);
        ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c.locators, nullptr, &l));
        auto *rw = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(c.locators, nullptr);
        // The record already holds the new highest announced SN, so the value from before the send
        // has to be handed in separately. Comparing a reader with it tells whether the reader was
        // caught up: with 5 announced before, a reader whose lowest unacknowledged SN is 6 owed
        // nothing.
        const VRAKSequenceNumber previous = snOf(previousAnnounced);
        EXPECT_EQ(1, COMMENDWriterService_addRRToUnicastPendingAckList(
                         c.readers, nullptr, nullptr,
                         COMMENDSrWriterServicePendingAck_in({.writerRO = c.areas.ro,
                                                              .writerRW = c.areas.rw,
                                                              .locatorRW = rw,
                                                              .previousHighestSnAnnounced = &previous,
                                                              .heartbeatPending = 1,
                                                              .virtualHeartbeatPending = 0}),
                         worker_));
        closeCursors(&c);
    }
};

/* A reader that had acknowledged everything announced now owes the new
 * sample; a reader already listed keeps what it owed. */
TEST_F(SrwBookkeepingTest, PushedReadersOweTheNewSample)
{
    // The reader stands at 6, one past the 5 announced before, so it owed nothing. Pushing it with
    // the record at 6 makes 6 the sample it owes, and since the writer's firstUnackedSn is 6 too,
    // the reader is counted in remoteReadersAtFirstUnackedSn.
    const VRAKWeakReference l = addLocator(destinationOf(10));
    ReaderSpec caughtUp{readerGuidOf(1), {l}};
    caughtUp.lowestUnackedSn = snOf(6);
    const VRAKWeakReference r = addReader(caughtUp);
    changeWriter(WRITE_OID, [](COMMENDSrWriterServiceWriterRW *rw) { rw->firstUnackedSn = snOf(6); });
    setLocator(l, 6, 6);
    pushTo(l, 5);
    COMMENDSrWriterServiceRemoteReaderRW after = reader(r);
    EXPECT_EQ(6u, after.lowestUnackedSn.low) << "owes the record's newest";
    EXPECT_EQ(1, after.heartbeatPending);
    EXPECT_EQ(6u, after.heartbeatPendingSn.low);
    COMMENDSrWriterServiceWriterRW w = writerRW();
    EXPECT_EQ(1, VRAKInlineList_getSize(&w.unicastPendingAckList));
    EXPECT_EQ(1, w.remoteReadersAtFirstUnackedSn);

    // The second push raises the record from 6 to 9 while the reader still owes 6. Only
    // heartbeatPendingSn follows to 9; moving lowestUnackedSn as well would forget 6 to 8, and
    // listing or counting the reader twice would upset the writer's later search for the slowest
    // reader.
    setLocator(l, 9, 9);
    pushTo(l, 6);
    after = reader(r);
    EXPECT_EQ(6u, after.lowestUnackedSn.low) << "already listed: unchanged";
    EXPECT_EQ(9u, after.heartbeatPendingSn.low);
    w = writerRW();
    EXPECT_EQ(1, VRAKInlineList_getSize(&w.unicastPendingAckList));
    EXPECT_EQ(1, w.remoteReadersAtFirstUnackedSn) << "counted once";
}

// One reader entity id and the number of onFirstUnackedSnChangeByRemoteReader calls expected when
// its lowest unacknowledged SN is set.
struct BuiltinCase {
    const char *name;
    uint32_t entity;
    int calls;
};
// Lets GoogleTest print the case's name in a failure instead of the raw bytes of the struct.
void PrintTo(const BuiltinCase &c, std::ostream *os) { *os << c.name; }

class SrwBuiltinReaderTest : public SrwBookkeepingTest, public ::testing::WithParamInterface<BuiltinCase> {};

TEST_P(SrwBuiltinReaderTest, LowestUnackedOfBuiltinReadersIsReported)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    const VRAKWeakReference r = addReader({readerGuidOf(1, GetParam().entity), {l}});
    withReader(r, [&](Cursors &c, const COMMENDSrWriterServiceRemoteReaderKey *key,
                      COMMENDSrWriterServiceRemoteReaderRW *rw) {
        // The value 12 must be stored for each of the entities; only the report to the listener
        // depends on the entity id. Checking both keeps a skipped report from being mistaken for a
        // skipped update.
        const VRAKSequenceNumber sn = snOf(12);
        EXPECT_EQ(1,
                  COMMENDWriterService_setRemoteReaderLowestUnackedSn(c.areas.ro, c.areas.rw, key, rw, &sn, worker_));
    });
    EXPECT_EQ(12u, reader(r).lowestUnackedSn.low);
    EXPECT_EQ(GetParam().calls, g_byRemoteReaderCalls);
}

// The two reported ids differ only in their top byte, 0x00 against 0xFF, so a comparison with just
// one of them would fail a case. The user reader is the counterexample that must stay silent.
INSTANTIATE_TEST_SUITE_P(Entities, SrwBuiltinReaderTest,
                         ::testing::Values(BuiltinCase{"ParticipantMessageReader", 0x00010187u, 1},
                                           BuiltinCase{"SecureParticipantMessageReader", 0xFF010187u, 1},
                                           BuiltinCase{"UserReader", 0x00000107u, 0}),
                         [](const ::testing::TestParamInfo<BuiltinCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* An ACKNACK above everything the reader's destination was sent owes
 * nothing: lastSn + 1, off the pending list. */
TEST_F(SrwBookkeepingTest, AcknowledgingAllThatWasSentClearsTheReader)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    const VRAKWeakReference r = addReader({readerGuidOf(1), {l}});
    // lastSn is 15 but the destination was sent only 10, which keeps the two limits apart: an
    // acknowledgement past 10 must lead to 16, not to 11.
    changeWriter(WRITE_OID, [](COMMENDSrWriterServiceWriterRW *rw) { rw->lastSn = snOf(15); });
    setLocator(l, 10, 10);
    pushTo(l, 0);
    ASSERT_EQ(1, pendingCount());
    VRAKSequenceNumber announced{0, 0};
    withReader(
        r, [&](Cursors &c, const COMMENDSrWriterServiceRemoteReaderKey *key, COMMENDSrWriterServiceRemoteReaderRW *rw) {
            MIGRtpsBitmap ack{};
            // The bitmap has no bits, so the base alone speaks: base 11 acknowledges everything
            // below 11. That is above the highest SN sent, 10, so the reader is set to lastSn + 1
            // = 16 and leaves the pending list, while the output reports the record's announced
            // 10.
            ack.base = snOf(11);
            zeph::commend::detail::LazyCursor locators(c.locators);
            EXPECT_EQ(1, COMMENDSrWriterService_updateLowestUnackSn(&announced, nullptr, c.areas.ro, c.areas.rw,
                                                                    locators, key, rw, &ack, worker_));
        });
    EXPECT_EQ(16u, reader(r).lowestUnackedSn.low);
    EXPECT_EQ(16u, reader(r).matchedStatistics.first_unacknowledged_sample_sequence_number.low);
    EXPECT_EQ(10u, announced.low);
    EXPECT_EQ(0, pendingCount());

    /* A base within what was sent leaves the reader owing it. */
    pushTo(l, 20);
    withReader(
        r, [&](Cursors &c, const COMMENDSrWriterServiceRemoteReaderKey *key, COMMENDSrWriterServiceRemoteReaderRW *rw) {
            MIGRtpsBitmap ack{};
            // Base 9 is not above the 10 that was sent, so 9 and 10 are still owed. The reader's
            // lowest goes from 16 back to 9 and it stays listed. The announced output is optional
            // and passed as null here.
            ack.base = snOf(9);
            zeph::commend::detail::LazyCursor locators(c.locators);
            EXPECT_EQ(1, COMMENDSrWriterService_updateLowestUnackSn(nullptr, nullptr, c.areas.ro, c.areas.rw, locators,
                                                                    key, rw, &ack, worker_));
        });
    EXPECT_EQ(9u, reader(r).lowestUnackedSn.low);
    EXPECT_EQ(1, pendingCount());
}

/* Two readers at firstUnackedSn 5: the first acknowledging 8 holds it; the
 * second at 7 moves it to 7; a reader without positive acknowledgements
 * far behind never holds it. */
TEST_F(SrwBookkeepingTest, FirstUnackedFollowsTheSlowestCountedReader)
{
    const VRAKWeakReference l = addLocator(destinationOf(10));
    ReaderSpec a{readerGuidOf(1), {l}}, b{readerGuidOf(2), {l}}, silent{readerGuidOf(3), {l}};
    // Both counted readers start at the writer's firstUnackedSn of 5. The third sits lower, at 2,
    // so a search that wrongly included it could not arrive at 7 later in the test.
    a.lowestUnackedSn = b.lowestUnackedSn = snOf(5);
    silent.lowestUnackedSn = snOf(2);
    silent.noPositiveAcks = 1;
    const VRAKWeakReference ra = addReader(a);
    const VRAKWeakReference rb = addReader(b);
    addReader(silent);
    changeWriter(WRITE_OID, [](COMMENDSrWriterServiceWriterRW *rw) {
        rw->firstUnackedSn = snOf(5);
        rw->lastSn = snOf(10);
    });
    setLocator(l, 10, 10);
    // The readers must be on the pending-acknowledgement list before the search is run, since a
    // reader that owes nothing has no part in deciding the slowest one.
    pushTo(l, 10);
    // Opens the cursors anew for each run, so the search reads what setLowest has just stored, and
    // closes them before the test looks at the writer.
    auto byAll = [&]() {
        Cursors c;
        openCursors(&c);
        EXPECT_EQ(1, COMMENDSrWriterService_updateLowestUnackedSnByAll(c.areas.rw, c.areas.ro, worker_));
        closeCursors(&c);
    };
    // Changes only the reader's record, bypassing the acknowledgement path. The writer's
    // firstUnackedSn therefore cannot move until byAll recomputes it, which lets each step be
    // checked on its own.
    auto setLowest = [&](const VRAKWeakReference &r, uint32_t sn) {
        reliabilitytest::modifyRecord<COMMENDSrWriterServiceRemoteReaderRW>(
            service_->remoteReaderCursor[3], r, worker_,
            [&](COMMENDSrWriterServiceRemoteReaderRW *rw, VRAKCursor *) { rw->lowestUnackedSn = snOf(sn); });
    };
    // The readers are now at 8 and 5, so the minimum is still 5. One reader is left there instead
    // of two, and because firstUnackedSn did not change the listener must not be called.
    setLowest(ra, 8);
    byAll();
    EXPECT_EQ(5u, writerRW().firstUnackedSn.low);
    EXPECT_EQ(1, writerRW().remoteReadersAtFirstUnackedSn);
    EXPECT_EQ(0, g_firstUnackedCalls);

    // With 8 and 7 the minimum becomes 7, held by one reader. The change is reported exactly once,
    // with the new value, and is copied into the writer's statistics.
    setLowest(rb, 7);
    byAll();
    EXPECT_EQ(7u, writerRW().firstUnackedSn.low);
    EXPECT_EQ(1, writerRW().remoteReadersAtFirstUnackedSn);
    EXPECT_EQ(1, g_firstUnackedCalls);
    EXPECT_EQ(7u, g_firstUnackedSeen.low);
    EXPECT_EQ(7u, writerRW().writerStatistics.first_unacknowledged_sample_sequence_number.low);

    // The minimum of 8 and 6 would be 6, but firstUnackedSn only moves forward and remains 7.
    setLowest(rb, 6); /* never back */
    byAll();
    EXPECT_EQ(7u, writerRW().firstUnackedSn.low);
}

/* ---- The pending GAP of a repair --------------------------------------------------------- */

class SrwGapStateTest : public SrwBookkeepingTest {
protected:
    // Adds the irrelevant range [first, next) to the pending GAP. start_, list_ and started_ live
    // in the fixture, so successive calls build on one another; gapSize becomes positive when the
    // call had to send the pending GAP. The result stays 0 if the reader could not be opened.
    int32_t update(uint32_t first, uint32_t next, int32_t *gapSize)
    {
        int32_t ok = 0;
        withReader(reader_, [&](Cursors &c, const COMMENDSrWriterServiceRemoteReaderKey *key,
                                COMMENDSrWriterServiceRemoteReaderRW *rw) {
            const VRAKSequenceNumber f = snOf(first), n = snOf(next);
            const VRAKWeakReference destination = destinationOf(10);
            ok = COMMENDSrWriterService_updateGapState(
                gapSize, &started_, &start_, &list_, &f, &n,
                COMMENDSrWriterServiceGapReader_in({.service = service_,
                                                    .destinationCount = 1,
                                                    .destinations = &destination,
                                                    .readerKey = key,
                                                    .writerRO = c.areas.ro,
                                                    .writerRW = c.areas.rw,
                                                    .readerGuid = &key->readerGuid,
                                                    .readerRO = nullptr,
                                                    .readerRW = rw,
                                                    .multicast = 0,
                                                    .worker = worker_}));
        });
        return ok;
    }
    void SetUp() override
    {
        SrwBookkeepingTest::SetUp();
        // The reader gets one destination, the same destinationOf(10) that update and search pass
        // as the target. resetGapState then empties the pending GAP, since the first range must
        // start a new one.
        reader_ = addReader({readerGuidOf(1), {addLocator(destinationOf(10))}});
        COMMENDSrWriterService_resetGapState(&start_, &list_);
    }
    VRAKWeakReference reader_{};
    // The pending GAP covers [start_, list_.base) without holes, plus each SN whose bit is set in
    // list_. A number at or after the base with no bit set is still relevant to the reader.
    VRAKSequenceNumber start_{};
    MIGRtpsBitmap list_{};
    // Becomes 1 when sending a GAP begins a message. It is carried from call to call, so later
    // GAPs can join the message already begun.
    int32_t started_ = 0;
};

// The range at 11 touches the base and moves it to 12. 14 and 15 leave 12 and 13 relevant, so they
// become bits 2 and 3. 300 lies 288 past the base, beyond the 256 bits a list can hold, so the
// pending GAP is sent and a new one starts at 300.
TEST_F(SrwGapStateTest, RangesWidenThePendingGapUntilOneDoesNotFit)
{
    int32_t size = -1;
    struct Step {
        uint32_t first, next;
        uint32_t start, base;
        std::vector<uint32_t> setBits; /* SNs */
        bool sent;
    } steps[] = {
        {10, 11, 10, 11, {}, false},
        {11, 12, 10, 12, {}, false},
        {14, 16, 10, 12, {14, 15}, false},
        {300, 301, 300, 301, {}, true},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(1, update(s.first, s.next, &size)) << s.first << cfgtest::allLogged();
        EXPECT_EQ(s.start, start_.low) << s.first;
        EXPECT_EQ(s.base, list_.base.low) << s.first;
        std::vector<uint32_t> set;
        // Turns the bits back into sequence numbers by adding the index to the base, so the
        // expected values can be written as SNs: base 12 with indices 2 and 3 gives 14 and 15.
        for (int32_t i = 0; i < list_.bitCount; ++i) {
            int32_t v = 0;
            const VRAKSequenceNumber sn = snOf(list_.base.low + (uint32_t)i);
            MIGRtpsBitmap_getBit(&list_, &v, &sn);
            if (v) set.push_back(sn.low);
        }
        EXPECT_EQ(s.setBits, set) << s.first;
        EXPECT_EQ(s.sent, size > 0) << s.first;
    }
    /* The GAP sent for [10, 12) + {14, 15}: its list ends at its last set bit. */
    EXPECT_EQ(1, started_) << "the message was begun for it";
    // The GAP is still in the message being built; finishing it hands the message to port_, where
    // the test can parse it.
    ASSERT_EQ(1, MIGGenerator_finishMessage(generator_, worker_));
    ASSERT_EQ(1u, port_.messages.size());
    const auto m = sentSubmessages();
    const reliabilitytest::Submessage *gap = nullptr;
    for (const auto &sub : m[0]) {
        if (sub.id == SUBMESSAGE_GAP) gap = &sub;
    }
    ASSERT_NE(gap, nullptr);
    // Offsets count from the 4-byte submessage header, followed by two 4-byte entity ids. Each SN
    // is a high word and then a low word, so gapStart's low word is at 16, the base's at 24 and
    // the bit count at 28. One little-endian byte is enough, as the values are below 256.
    const std::string &b = gap->bytes;
    EXPECT_EQ(10u, (uint32_t)(uint8_t)b[16]) << "gapStart";
    EXPECT_EQ(12u, (uint32_t)(uint8_t)b[24]) << "list base";
    EXPECT_EQ(4u, (uint32_t)(uint8_t)b[28]) << "up to 15";
}

struct TrimCase {
    const char *name;
    std::vector<uint32_t> bits; /* indices set in a 256-bit list */
    // Index of the last set bit plus one, or 0 when none is set: {0, 3} needs 4 bits.
    uint32_t sentBits;
};
void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class SrwGapTrimTest : public SrwGapStateTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(SrwGapTrimTest, SentListEndsAtItsLastSetBit)
{
    MIGRtpsBitmap list{};
    list.base = snOf(20);
    // The list claims its full 256 bits whatever is set, so the count that is sent can only be
    // right if it is trimmed. In the first case, bits 0 and 3 stand for SNs 20 and 23.
    list.bitCount = 256;
    for (uint32_t i : GetParam().bits) {
        const VRAKSequenceNumber sn = snOf(20 + i);
        MIGRtpsBitmap_setBit(&list, &sn, 1);
    }
    // Start 18 before base 20 gives the GAP a contiguous part of [18, 20), so it has something to
    // say even when no bit is set.
    const VRAKSequenceNumber start = snOf(18);
    withReader(reader_, [&](Cursors &c, const COMMENDSrWriterServiceRemoteReaderKey *key,
                            COMMENDSrWriterServiceRemoteReaderRW *rw) {
        const VRAKWeakReference destination = destinationOf(10);
        int32_t started = 0;
        int32_t size = 0;
        EXPECT_EQ(1,
                  COMMENDSrWriterService_sendGapToRR(&size, &started, &start, &list,
                                                     COMMENDSrWriterServiceGapReader_in({.service = service_,
                                                                                         .destinationCount = 1,
                                                                                         .destinations = &destination,
                                                                                         .readerKey = key,
                                                                                         .writerRO = c.areas.ro,
                                                                                         .writerRW = c.areas.rw,
                                                                                         .readerGuid = &key->readerGuid,
                                                                                         .readerRO = nullptr,
                                                                                         .readerRW = rw,
                                                                                         .multicast = 0,
                                                                                         .worker = worker_})));
        EXPECT_EQ(1, started);
        EXPECT_EQ(1, MIGGenerator_finishMessage(generator_, worker_));
    });
    ASSERT_EQ(1u, port_.messages.size());
    const auto m = sentSubmessages();
    const reliabilitytest::Submessage *gap = nullptr;
    for (const auto &s : m[0]) {
        if (s.id == SUBMESSAGE_GAP) gap = &s;
    }
    ASSERT_NE(gap, nullptr);
    const std::string &b = gap->bytes;
    // Two bytes are read because 256 does not fit in one: its low byte is 0, so an untrimmed list
    // would pass the case without set bits if only b[28] were checked.
    const uint32_t numBits = (uint32_t)(uint8_t)b[28] | (uint32_t)(uint8_t)b[29] << 8;
    EXPECT_EQ(GetParam().sentBits, numBits);
    EXPECT_EQ(1, reader(reader_).matchedStatistics.sent_gap_count);
}

INSTANTIATE_TEST_SUITE_P(Lists, SrwGapTrimTest,
                         ::testing::Values(TrimCase{"LastSetBitThree", {0, 3}, 4}, TrimCase{"NoSetBit", {}, 0}),
                         [](const ::testing::TestParamInfo<TrimCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- Widening the pending GAP to the next relevant sample ---------------------------------- */

/* The history of the search: 5 directed to another reader, 6 filtered out
 * for this one, 7 gone, 8 relevant; each loan is counted. */
MIGGeneratorSample g_history[4];
// Counts the samples handed out by scriptedRequest; g_returns counts those given back through
// countReturn. The two must match after a search, including for samples it rejects.
int g_loans = 0;
int g_returns = 0;

int32_t scriptedRequest(const COMMENDWriterSampleListener *, MIGGeneratorSample **sampleOut, int32_t *foundOut,
                        const VRAKSequenceNumber *, VRAKSequenceNumber *next, const VRAKSequenceNumber *,
                        VRAKSequenceNumber *, void *filterResult, const void *, const VRAKSequenceNumber *requested,
                        const MIGRtpsGuid *, int32_t, void *, void *, int32_t, VRAKWorker *)
{
    // The filter outcome is written through an untyped pointer as two words. They are reset on
    // each request, so the drop recorded for 6 does not carry over to 8.
    uint32_t *result = (uint32_t *)filterResult;
    const uint32_t sn = requested->low;
    *foundOut = 0;
    result[0] = 0;
    result[1] = 1;
    // The array is indexed from SN 5, so 5, 6 and 8 use entries 0, 1 and 3; entry 2 would be 7 and
    // is not handed out. Any other number comes back as not found but still with success, since a
    // missing sample is no failure.
    if (sn == 5 || sn == 6 || sn == 8) {
        *sampleOut = &g_history[sn - 5];
        *foundOut = 1;
        ++g_loans;
        if (sn == 6) {
            result[0] = 1; /* filtered out */
            result[1] = 0;
        }
    }
    /* The next available sample after the requested one. */
    if (sn == 5) *next = snOf(6);
    // Jumping from 6 to 8 tells the search that 7 no longer exists, so it can be covered by the
    // GAP without being requested.
    if (sn == 6) *next = snOf(8);
    return 1;
}

int32_t countReturn(const COMMENDWriterSampleListener *, MIGGeneratorSample *, const void *, VRAKWorker *)
{
    ++g_returns;
    return 1;
}

class SrwGapSearchTest : public SrwGapStateTest {
protected:
    void SetUp() override
    {
        // The request and return callbacks are set before the base SetUp, like the others. The
        // history is global and shared by the tests, so it is cleared each time; afterwards only
        // sample 5 names a reader, one other than the fixture's reader 1.
        sampleListener_.onDataRequest = scriptedRequest;
        sampleListener_.onDataLoanFinish = countReturn;
        g_loans = g_returns = 0;
        memset(g_history, 0, sizeof g_history);
        g_history[0].readerGuid = readerGuidOf(77); /* 5: directed to another reader */
        SrwGapStateTest::SetUp();
    }
    // next_ goes in as the first SN to examine and comes out as the SN where the search stopped.
    // The pending GAP is the fixture's, so a test first builds it with update.
    int32_t search(uint32_t from)
    {
        int32_t ok = 0;
        next_ = snOf(from);
        withReader(reader_, [&](Cursors &c, const COMMENDSrWriterServiceRemoteReaderKey *key,
                                COMMENDSrWriterServiceRemoteReaderRW *rw) {
            const VRAKWeakReference destination = destinationOf(10);
            const ORXNtpTime now{50, 0};
            const auto *ro = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(c.readers);
            // Stored in the open writer area just before the call, because the writer's last SN
            // bounds how far the search may widen the GAP.
            c.areas.rw->lastSn = snOf(lastWritten_);
            ok = COMMENDSrWriterService_findNextRelevantForGap(
                &next_, &start_, &list_, &started_, &now, 0,
                COMMENDSrWriterServiceGapReader_in({.service = service_,
                                                    .destinationCount = 1,
                                                    .destinations = &destination,
                                                    .readerKey = key,
                                                    .writerRO = c.areas.ro,
                                                    .writerRW = c.areas.rw,
                                                    .readerGuid = &key->readerGuid,
                                                    .readerRO = ro,
                                                    .readerRW = rw,
                                                    .multicast = 0,
                                                    .worker = worker_}));
        });
        return ok;
    }
    VRAKSequenceNumber next_{};
    // High enough to be no limit for searches from 5 or 400; a test about the limit lowers it
    // before calling search.
    uint32_t lastWritten_ = 1000; /* the writer's last SN */
};

// The pending GAP starts as [3, 4) with no bits set, so reaching 8 only moves the base from 4 to
// 8. Nothing needs to be sent, and the sample loaned for 8 must be returned although it is the
// relevant one.
TEST_F(SrwGapSearchTest, ContiguousGapReachesTheNextRelevantSample)
{
    int32_t size = 0;
    ASSERT_EQ(1, update(3, 4, &size));
    ASSERT_EQ(1, search(5)) << cfgtest::allLogged();
    EXPECT_EQ(8u, next_.low) << "5 directed elsewhere, 6 filtered out, 7 gone";
    EXPECT_EQ(3u, start_.low);
    EXPECT_EQ(8u, list_.base.low) << "the contiguous part is now [3, 8)";
    EXPECT_EQ(0, list_.bitCount);
    EXPECT_EQ(g_loans, g_returns) << "every loan given back";
    EXPECT_TRUE(port_.messages.empty());
}

// The base is 4 with bit 1 set for SN 5. 401 is 397 past the base and cannot be added to a 256-bit
// list, so the old GAP is sent first. The new one then covers [6, 401), starting right after SN 5.
TEST_F(SrwGapSearchTest, SetBitsBeforeAFarSampleSendTheGapAndStartAnother)
{
    int32_t size = 0;
    ASSERT_EQ(1, update(3, 4, &size));
    ASSERT_EQ(1, update(5, 6, &size));                 /* pending: [3, 4) + {5} */
    ASSERT_EQ(1, search(400)) << cfgtest::allLogged(); /* nothing there: N = 401, outside the window */
    EXPECT_EQ(401u, next_.low);
    EXPECT_EQ(1, started_) << "the pending GAP went out";
    EXPECT_EQ(6u, start_.low) << "a new one from after the last set bit";
    EXPECT_EQ(401u, list_.base.low);
    EXPECT_EQ(0, list_.bitCount);
}

/* The search never widens the GAP past the writer's last SN: a sample
 * written there later must reach the reader. */
TEST_F(SrwGapSearchTest, GapStopsAtTheWritersLastSample)
{
    // With 5 as the last SN written, the search must stop at 6, even though the script names 6 as
    // the next sample and would report it as filtered out. The same start with a limit of 1000
    // goes on to 8.
    lastWritten_ = 5;
    int32_t size = 0;
    ASSERT_EQ(1, update(3, 4, &size));
    ASSERT_EQ(1, search(5)) << cfgtest::allLogged();
    EXPECT_EQ(6u, next_.low) << "5 directed elsewhere, 6 not written yet";
    EXPECT_EQ(3u, start_.low);
    EXPECT_EQ(6u, list_.base.low) << "the contiguous part is [3, 6)";
    EXPECT_EQ(g_loans, g_returns);
}

} // namespace
