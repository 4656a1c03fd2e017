/* The best-effort reader's receive path, fed by the real generator through
 * the real interpreter: ordering, duplicates, losses and commits, GAPs,
 * heartbeats, reassembly (in any order, under memory pressure, from hostile
 * headers), out-of-order acceptance and the secure-reader check. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commend/anonr/ReaderReceiveTestSupport.h"
#include "commend/ber/BeReaderService.h"
#include "commend/CommendLog.h"
#include "commend/facade/FacadeOperations.h"
#include "osapi/context/Context.h"
#include "osapi/utility/RateLimiter.h"
#include "support/LogCapture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace readertest;
using Calls = std::vector<std::string>;

namespace {

// Feeds generated messages into the best-effort reader's receive function and checks the listener
// calls, counters and held fragments that result. The send helpers build and finish a message with
// the generator, and delivery brings its submessages back through handle(), which passes them on
// with pointers to this fixture's reader, writer and state objects. The listeners record strings
// such as "new 4" (delivered), "lost 4 2" (two samples lost, reported at 4), "commit 5" and
// "active". State carries over from one send to the next, so the order of sends is part of a test,
// and reassemble() or acceptOutOfOrder() has to run before the sends it should affect.
class BeReaderReceive : public ReaderReceiveFixture {
protected:
    COMMENDBeReaderRO reader{};
    COMMENDBeReaderRW readerState{};
    // Reader object id first, then the writer's prefix and object id. The prefix is the
    // generator's local one because the generator plays the remote writer here.
    COMMENDBeRemoteWriterKey key{interptest::READER_OID, gentest::LOCAL_PREFIX.hostId, gentest::LOCAL_PREFIX.appId,
                                 gentest::LOCAL_PREFIX.instanceId, WRITER_OID};
    COMMENDBeRemoteWriterRO remoteWriter{};
    // What the receive path remembers of this writer between submessages: last received number,
    // heartbeat count, counters and listeners. Tests read it directly.
    COMMENDBeRemoteWriterRW state{};
    VRAKSkiplistDescription description{};
    // Stays null unless acceptOutOfOrder() ran; TearDown takes a non-null pool as the sign that
    // the skiplist allocator has to be deleted too.
    VRAKFastBufferPool *intervalPool = nullptr;

    void SetUp() override
    {
        ReaderReceiveFixture::SetUp();
        reader.localReader.sampleListener = &events.sample;
        reader.activityListener = &events.activity;
        // The statistics are reached through pointers into the same objects, so assigning a fresh
        // object to the state clears them and they have to be set again.
        readerState.localReader.statistics = &readerState.localReaderStatistics;
        state.statistics = &state.matchedPublicationStatistics;
        state.sampleListener = &events.sample;
        state.activityListener = &events.activity;
    }

    void TearDown() override
    {
        // The list was built on the skiplist description and the interval pool, so it goes first,
        // while both still exist; the base fixture is torn down last.
        if (state.acceptedSnList != nullptr) VRAKSequenceNumberIntervalList_delete(state.acceptedSnList);
        if (intervalPool != nullptr) {
            VRAKFastBufferPool_delete(intervalPool);
            VRAKSkiplist_deleteDefaultAllocator(&description);
        }
        ReaderReceiveFixture::TearDown();
    }

    void handle(MIGInterpreterContext *context, const ORXNtpTime *receptionTime, int32_t size) override
    {
        // The target is rebuilt for each submessage, but it holds nothing except pointers to the
        // members, so changes made by one submessage are seen by the next.
        const COMMENDBeReaderReceiveTarget target = {&reader, &readerState, &key, &remoteWriter, &state};
        COMMENDBeReaderService_processSubmessage(&target, context, receptionTime, size, worker);
    }

    // Turns reassembly on, which takes both the table on the remote writer and the flag on the
    // reader. Without this call a DATA_FRAG is dropped, as
    // WithoutReassemblyFragmentsMoveTheWriterOn shows.
    void reassemble()
    {
        makeTable();
        remoteWriter.fragmentedSampleTable = table;
        reader.localReader.reassembly = 1;
    }

    // Gives the writer state a list of accepted sequence numbers, limited to the accepted window,
    // and sets the reader's flag. An ASSERT in here leaves this function alone, so the caller has
    // to check HasFatalFailure() before it sends.
    void acceptOutOfOrder()
    {
        ASSERT_TRUE(VRAKSkiplist_newDefaultAllocator(&description, 8, 2));
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        intervalPool =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr, nullptr,
                                             nullptr, &property, "struct VRAKSequenceNumberInterval", 0);
        ASSERT_NE(intervalPool, nullptr);
        VRAKSequenceNumberIntervalListProperty listProperty = {0, 0, COMMEND_BE_READER_ACCEPTED_WINDOW};
        state.acceptedSnList =
            VRAKSequenceNumberIntervalList_newWithProperty(&description, intervalPool, nullptr, &listProperty);
        ASSERT_NE(state.acceptedSnList, nullptr);
        reader.outOfOrderAcceptance = 1;
    }

    void sendSession(uint32_t sn, uint32_t virtualSn)
    {
        const Bytes payload = pattern(8);
        MIGGeneratorSerializedData entry;
        MIGGeneratorSample s;
        gentest::setSample(&s, &entry, payload, static_cast<uint8_t>(e() | MIG_RTPS_DATA_FLAG_D), sn, &sentAt);
        // The second number is independent of the sample number, so a script can put it behind:
        // sample 6 with session number 3.
        s.secondSn = {0, virtualSn};
        ASSERT_EQ(begin(endianness()), 1);
        ASSERT_EQ(MIGGenerator_addDataSession(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        deliverSent();
    }

    // Sends one DATA_BATCH. The last sample is firstSn plus lastOffset, so 10 and 3 describe the
    // samples 10 to 13. Offset, count and first number are passed on unchecked and need not agree,
    // which lets tests send impossible batches. The infos block has to start with its own length.
    void sendBatch(uint32_t sn, uint32_t firstSn, int32_t lastOffset, int32_t count, const Bytes &infos,
                   int32_t firstSnHigh = 0)
    {
        const Bytes payload = pattern(12);
        MIGGeneratorSerializedData entry;
        MIGGeneratorSample s;
        gentest::setSample(&s, &entry, payload, static_cast<uint8_t>(e() | MIG_RTPS_DATA_FLAG_D), sn, &sentAt);
        s.secondSn = {firstSnHigh, firstSn};
        s.batchLastSnOffset = lastOffset;
        s.batchSampleCount = count;
        // The sample refers to the caller's octets without copying them here; infos outlives the
        // add and finish calls below, which is all that is needed. The cast only satisfies the
        // non-const pointer type.
        s.batchSampleInfo = {static_cast<int32_t>(infos.size()),
                             const_cast<char *>(reinterpret_cast<const char *>(infos.data()))};
        ASSERT_EQ(begin(endianness()), 1);
        ASSERT_EQ(MIGGenerator_addDataBatch(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        deliverSent();
    }
};

/* ---- Ordering, duplicates, losses, GAPs: scripts of what the writer sends ---- */

struct Step {
    char kind; /* 'D' DATA, 'S' DATA_SESSION (sn, vsn), 'G' GAP (start, base, bits..., last = count),
                               'B' HEARTBEAT_BATCH, 'H' HEARTBEAT_BATCH (first, last) */
    std::vector<uint32_t> values;
};

// One row of the table: the steps are run in order on a fresh fixture and the complete list of
// listener calls is compared, so an extra call fails the row as much as a missing one.
struct Script {
    const char *name;
    std::vector<Step> steps;
    Calls expected;
};

// Makes googletest print the row's name for the parameter.
std::ostream &operator<<(std::ostream &os, const Script &s) { return os << s.name; }

class BeReaderScript : public BeReaderReceive, public ::testing::WithParamInterface<Script> {
protected:
    // Sends the message for one step. The values are indexed without a size check, so a row has to
    // supply what its kind reads: one for D, two for S and H, at least three for G and none for B.
    void run(const Step &step)
    {
        const std::vector<uint32_t> &v = step.values;
        switch (step.kind) {
        case 'D': sendData(v[0], pattern(8)); break;
        case 'S': sendSession(v[0], v[1]); break;
        case 'G': {
            /* start, base, bitCount, then the set numbers */
            MIGRtpsBitmap set{};
            // Zeroed first, so numbers a row does not list stay clear, and a clear bit inside the
            // bit count means a lost sample.
            set.base = {0, v[1]};
            set.bitCount = static_cast<int32_t>(v[2]);
            for (size_t i = 3; i < v.size(); ++i) {
                // Offset from the list base. A listed number below the base would wrap to a huge
                // index, so rows list numbers from the base upwards.
                const uint32_t at = v[i] - v[1];
                // Bitmap bits count from the most significant bit of each 32-bit word. With base 5
                // and the numbers 5 and 7, the offsets 0 and 2 give 0xA0000000, and 6 stays clear.
                set.bits[at / 32] |= 0x80000000u >> (at % 32);
            }
            const VRAKSequenceNumber start = {0, v[0]};
            ASSERT_EQ(begin(endianness()), 1);
            ASSERT_EQ(MIGGenerator_addGap(generator, nullptr, &READER, WRITER_OID, nullptr,
                                          MIGGeneratorGap_in({.flags = 0, .gapStartSn = &start, .gapList = &set}),
                                          worker),
                      1);
            ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
            deliverSent();
            break;
        }
        case 'B': sendHeartbeat(0, 1, MIG_GENERATOR_HEARTBEAT_KIND_BATCH); break;
        case 'H': {
            /* a HEARTBEAT_BATCH announcing first, last */
            const VRAKSequenceNumber first = {0, v[0]}, last = {0, v[1]};
            ASSERT_EQ(begin(endianness()), 1);
            ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, nullptr,
                                                MIGGeneratorHeartbeat_in({.flags = 0,
                                                                          .firstSn = &first,
                                                                          .lastSn = &last,
                                                                          .secondFirstSn = &first,
                                                                          .secondLastSn = &last,
                                                                          .count = 1,
                                                                          .kind = MIG_GENERATOR_HEARTBEAT_KIND_BATCH}),
                                                worker),
                      1);
            ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
            deliverSent();
            break;
        }
        // A mistyped kind fails the row here; otherwise the step would silently send nothing.
        default: FAIL() << "unknown step " << step.kind;
        }
    }
};

TEST_P(BeReaderScript, ListenerCallsFollowTheWriter)
{
    for (const Step &step : GetParam().steps) {
        run(step);
        // An ASSERT inside run() returns from run() only. Without this check the remaining steps
        // would run after a failed one and bury the first error.
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(events.calls, GetParam().expected);
}

// Loss arithmetic: after 1, DATA 4 leaves 2 and 3 out, so 4 - 1 - 1 = 2 gives "lost 4 2". In
// GapLossesCountClearBits, the GAP starts at 3 after 1, so 2 is lost, and of 5 to 7 only 6 has a
// clear bit; that makes "lost 3 2", and the commit is base 5 plus 3 bits = 8. Without an earlier
// sample nothing counts as skipped. The GAP {4, 6, 0} after 1 would lose 2, but reports none once
// a valid batch heartbeat was seen.
const Script kScripts[] = {
    {"InOrder", {{'D', {1}}, {'D', {2}}, {'D', {3}}}, {"new 1", "new 2", "new 3"}},
    {"FirstSampleReportsNoLoss", {{'D', {10}}, {'D', {11}}}, {"new 10", "new 11"}},
    {"SkippedSamplesAreLost", {{'D', {1}}, {'D', {4}}}, {"new 1", "lost 4 2", "new 4"}},
    {"EqualIsDuplicateAndActive", {{'D', {2}}, {'D', {2}}, {'D', {1}}}, {"new 2", "active"}},
    {"GapMovesOnAndCommits", {{'D', {1}}, {'G', {2, 5, 0}}, {'D', {5}}}, {"new 1", "commit 5", "new 5"}},
    {"GapLossesCountClearBits", {{'D', {1}}, {'G', {3, 5, 3, 5, 7}}}, {"new 1", "lost 3 2", "commit 8"}},
    {"GapNotAboveLastChangesNothing", {{'D', {5}}, {'G', {2, 4, 1, 4}}, {'D', {6}}}, {"new 5", "new 6"}},
    /* A GAP starting below what was received: a negative difference, no loss. */
    {"GapStartingBelowReportsNoLoss", {{'D', {5}}, {'G', {3, 8, 1, 8}}}, {"new 5", "commit 9"}},
    /* A session number behind the sample number: no loss either. */
    {"SessionNumberBehindReportsNoLoss", {{'S', {5, 5}}, {'S', {6, 3}}}, {"new 5", "new 6"}},
    {"AfterBatchGapsReportNoLoss", {{'B', {}}, {'D', {1}}, {'G', {4, 6, 0}}}, {"new 1", "commit 6"}},
    {"EmptyBatchHeartbeatIsValid", {{'H', {1, 0}}, {'D', {1}}, {'G', {4, 6, 0}}}, {"new 1", "commit 6"}},
    /* What breaks the validity rules is dropped as the reliable reader
     * drops it: no batch mode, no move. */
    {"InvalidBatchHeartbeatsAreDropped",
     {{'H', {0, 5}}, {'H', {3, 1}}, {'D', {1}}, {'G', {4, 6, 0}}},
     {"new 1", "lost 4 2", "commit 6"}},
    {"InvalidGapsAreDropped", {{'D', {1}}, {'G', {0, 5, 0}}, {'G', {4, 3, 1, 3}}, {'D', {2}}}, {"new 1", "new 2"}},
};

// The row's name becomes part of the test's name, so names have to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Scripts, BeReaderScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script> &i) { return std::string(i.param.name); });

/* ---- Counters and the delivered sample ----------------------------------------- */

TEST_F(BeReaderReceive, DeliversDataWithItsPayloadQosAndCounts)
{
    for (bool order : {true, false}) {
        little = order;
        SCOPED_TRACE(little ? "little" : "big");
        events.delivered.clear();
        // Forgets sample 7 of the little-endian pass; otherwise the big-endian pass would see both
        // of its sends as duplicates.
        state = COMMENDBeRemoteWriterRW{};
        state.statistics = &state.matchedPublicationStatistics;
        // Assigning a fresh state cleared this pointer too, and a state without a sample listener
        // counts as a removed pair whose input is ignored.
        state.sampleListener = &events.sample;
        readerState.localReaderStatistics = COMMENDLocalReaderStatistics{};
        const Bytes payload = pattern(21);
        // One parameter with id 0x0070 and length 4, its value, then the sentinel that ends the
        // list. Only the 16-bit ids and lengths follow the byte order, so the big-endian form
        // below swaps those and keeps the value octets.
        Bytes qos = {0x70, 0x00, 0x04, 0x00, 1, 2, 3, 4, 0x01, 0x00, 0x00, 0x00};
        if (!little) qos = {0x00, 0x70, 0x00, 0x04, 1, 2, 3, 4, 0x00, 0x01, 0x00, 0x00};
        sendData(7, payload, &qos);
        // The same number again: one delivery is expected, and the repeat may show up in the
        // duplicate counters only.
        sendData(7, payload, &qos);
        ASSERT_EQ(events.delivered.size(), 1u) << logtest::allLogged();
        const DeliveredSample &d = events.delivered[0];
        EXPECT_EQ(d.data, payload);
        EXPECT_EQ(d.inlineQos, qos);
        EXPECT_TRUE(d.qosStreamSet);
        EXPECT_EQ(d.flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q), MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_Q);
        EXPECT_EQ(d.hasSourceTimestamp, 1);
        EXPECT_EQ(d.sourceTimestamp.sec, sentAt.sec);
        EXPECT_EQ(d.writerGuid.objectId, WRITER_OID);
        EXPECT_EQ(d.writerGuid.hostId, gentest::LOCAL_PREFIX.hostId);
        EXPECT_EQ(d.readerGuid.objectId, interptest::READER_OID);
        EXPECT_EQ(d.remoteWriter, &remoteWriter);
        EXPECT_EQ(d.reassembled, 0);
        /* The submessage (the message's last, so unpadded): header, extra
         * flags and offset, entity ids, sn, qos, payload. */
        const uint64_t bytes = 24 + qos.size() + payload.size();
        // The size is 24 + 12 + 21 = 57 octets. A payload of 21 is not a multiple of four, so a
        // count that included padding would differ.
        EXPECT_EQ(state.matchedPublicationStatistics.received_sample_count.total, 1);
        EXPECT_EQ(state.matchedPublicationStatistics.received_sample_bytes.total, bytes);
        EXPECT_EQ(state.matchedPublicationStatistics.duplicate_sample_count.total, 1);
        EXPECT_EQ(state.matchedPublicationStatistics.duplicate_sample_bytes.change, bytes);
        EXPECT_EQ(readerState.localReaderStatistics.received_sample_count.change, 1);
        EXPECT_EQ(state.matchedPublicationStatistics.last_committed_sample_sequence_number.low, 7u);
    }
}

TEST_F(BeReaderReceive, BatchRunsTheLastSampleAheadToItsEnd)
{
    /* The sample-information block with its length in front. */
    const Bytes infos = {4, 0, 0, 0, 1, 2, 3, 4};
    // The batch covers 10 to 13, so DATA 14 follows without a loss, while DATA 16 skips 15 and
    // reports "lost 16 1". Had only the batch's first number been remembered, 14 would have
    // reported three losses.
    sendBatch(10, 10, 3, 4, infos);
    sendData(14, pattern(8));
    sendData(16, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 10", "new 14", "lost 16 1", "new 16"}));
    ASSERT_FALSE(events.delivered.empty());
    // The listener gets the sample information without the four length octets that precede it on
    // the wire.
    EXPECT_EQ(events.delivered[0].batchSampleInfo, Bytes({1, 2, 3, 4}));
    EXPECT_EQ(events.delivered[0].batchSampleCount, 4);
    EXPECT_EQ(events.delivered[0].batchLastSnOffset, 3);
    EXPECT_EQ(state.batchReceived, 1);
}

/* A batch whose numbers cannot be a batch's (first sample 0 or negative,
 * negative offset or count, a last sample past the largest sequence number)
 * is dropped before it counts or moves the writer on. */
TEST_F(BeReaderReceive, BatchWithImpossibleNumbersIsDropped)
{
    struct Case {
        const char *name;
        uint32_t firstSn;
        int32_t firstSnHigh;
        int32_t lastOffset;
        int32_t count;
    };
    const Bytes infos = {4, 0, 0, 0, 1, 2, 3, 4};
    // Each case spoils one thing and keeps the rest plausible, so a single missing check shows. In
    // the last one the first sample is already the largest number, and an offset of 1 would carry
    // the last sample past it.
    for (const Case &c : {Case{"first sample 0", 0, 0, 3, 4}, Case{"first sample negative", 5, -1, 3, 4},
                          Case{"offset negative", 10, 0, -1, 4}, Case{"count negative", 10, 0, 3, -4},
                          Case{"last past the largest number", 0xFFFFFFFFu, INT32_MAX, 1, 2}}) {
        SCOPED_TRACE(c.name);
        sendBatch(10, c.firstSn, c.lastOffset, c.count, infos, c.firstSnHigh);
        // The state is not reset between cases, so these zeros also show that no earlier case left
        // anything behind.
        EXPECT_TRUE(events.calls.empty());
        EXPECT_EQ(state.batchReceived, 0);
        EXPECT_EQ(state.matchedPublicationStatistics.received_sample_count.total, 0);
    }
    // If one of the batches had moved the writer on, 10 would now be old or a duplicate; being new
    // and without a loss shows that none did.
    sendData(10, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 10"}));
}

TEST_F(BeReaderReceive, LivelinessHeartbeatsReportOnlyNewerCounts)
{
    sendHeartbeat(MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS, 3);
    sendHeartbeat(MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS, 3);
    sendHeartbeat(MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS, 2);
    // Without the liveliness flag the count is not remembered either: if 9 had been stored, the 4
    // sent next would not be newer and would report nothing.
    sendHeartbeat(0, 9);
    // Two calls in all: one for the first 3 and one for this 4. The repeated 3 and the older 2
    // report nothing. The session kind is treated like the plain one here.
    sendHeartbeat(MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS, 4, MIG_GENERATOR_HEARTBEAT_KIND_SESSION);
    EXPECT_EQ(events.calls, (Calls{"active", "active"}));
    EXPECT_EQ(state.lastHeartbeatCount, 4u);
    EXPECT_EQ(state.matchedPublicationStatistics.received_sample_count.total, 0) << "heartbeats are not counted";
}

TEST_F(BeReaderReceive, SecureReaderDropsUnprotectedSubmessagesUncounted)
{
    // The messages sent here are not protected, so a secure reader refuses them before the sample
    // and GAP counters are touched.
    readerState.secure = 1;
    sendData(1, pattern(8));
    sendGap(2, 4, 0, {});
    EXPECT_TRUE(events.calls.empty());
    EXPECT_EQ(state.matchedPublicationStatistics.received_sample_count.total, 0);
    EXPECT_EQ(state.matchedPublicationStatistics.received_gap_count.total, 0);
    EXPECT_TRUE(logtest::logged("received unprotected submessage on a secure DataReader"));
}

TEST_F(BeReaderReceive, TestDropsRemoveEveryFourthSampleAsLoss)
{
    /* 25 %, unlimited duration and lengths, no sequence-number bounds. */
    readerState.localReader.lossSettings =
        25u | (uint64_t)COMMEND_TEST_DROP_DURATION_UNLIMITED << 8 | (uint64_t)COMMEND_TEST_DROP_LENGTH_UNBOUNDED << 16 |
        (uint64_t)COMMEND_TEST_DROP_LENGTH_UNBOUNDED << 24 | (uint64_t)COMMEND_TEST_DROP_SN_UNBOUNDED << 32 |
        (uint64_t)COMMEND_TEST_DROP_SN_UNBOUNDED << 48;
    // This mode picks samples by sequence number: at 25 percent, every fourth number is dropped,
    // here 4 and 8.
    readerState.localReader.lossKind = COMMEND_TEST_DROP_MODE_EVERY_NTH_SN;
    // The reader learns of the loss of 4 only when 5 arrives, hence "lost 5 1". Nothing follows 8,
    // so its drop stays unreported, and 8 sent minus 2 dropped leaves 6 counted.
    for (uint32_t sn = 1; sn <= 8; ++sn) sendData(sn, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 1", "new 2", "new 3", "lost 5 1", "new 5", "new 6", "new 7"}));
    EXPECT_EQ(state.matchedPublicationStatistics.received_sample_count.total, 6) << "a dropped sample is not counted";
}

TEST_F(BeReaderReceive, RemovedPairIgnoresEverything)
{
    // A null sample listener marks the pair as removed. The submessage must neither be delivered
    // nor move the last received number.
    state.sampleListener = nullptr;
    sendData(1, pattern(8));
    EXPECT_TRUE(events.calls.empty());
    EXPECT_EQ(state.lastReceivedSn.low, 0u);
}

TEST_F(BeReaderReceive, OutOfOrderAcceptanceDeliversOlderOnce)
{
    acceptOutOfOrder();
    // Sending without the list would test a half-configured reader.
    if (HasFatalFailure()) return;
    // 3 and 4 arrive below the last number 5 and are still new. The second 3 and second 5 are
    // found among the accepted numbers and dropped, which gives the two duplicates.
    for (uint32_t sn : {5u, 3u, 4u, 3u, 6u, 5u}) sendData(sn, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 5", "new 3", "new 4", "new 6"})) << "no losses, duplicates dropped";
    EXPECT_EQ(state.matchedPublicationStatistics.duplicate_sample_count.total, 2);
    EXPECT_EQ(state.lastReceivedSn.low, 6u);
}

/* A number far ahead of the last one is taken only from the address the
 * writer's samples came from (127.0.0.1 here); from another one it is
 * dropped and counted, and the writer's own samples after it go on. An
 * older number from the writer's address is a sign of life. */
TEST_F(BeReaderReceive, FarAheadNumbersOnlyFromTheWritersAddress)
{
    // Selects the source address of the messages that follow. The first sample taken from it ties
    // the writer to this address.
    sourceOctet = 1;
    sendData(1, pattern(8));
    sourceOctet = 2;
    sendData(1000000, pattern(8));
    sendGap(1000000, 1000001, 0, {});
    // The DATA and the GAP are both counted. Neither moved the writer on, or the 2 sent next would
    // be old.
    EXPECT_EQ(state.foreignJumpDropCount, 2u);
    sendData(2, pattern(8)); /* a small step from anywhere */
    sourceOctet = 1;
    sendData(3, pattern(8));
    sendData(1, pattern(8));
    // The same jump from the writer's own address is taken, and everything between is lost:
    // 1000000 - 3 - 1 = 999996.
    sendData(1000000, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 1", "new 2", "new 3", "active", "lost 1000000 999996", "new 1000000"}));
    EXPECT_EQ(state.foreignJumpDropCount, 2u);
    EXPECT_TRUE(logtest::logged("jumps from"));
}

/* ---- Reassembly ------------------------------------------------------------------ */

TEST_F(BeReaderReceive, FragmentsInAnyOrderReassembleByteForByte)
{
    reassemble();
    const Bytes sample = pattern(1000, 5);
    /* Fragments of 128: 8 of them, the last 104 octets. */
    for (int32_t first : {8, 3, 1, 5, 2, 7, 4}) {
        // The short last fragment comes first, so its place and the sample's size have to come
        // from the header, not from what is already held.
        sendFragments(4, sample, 128, first, 1);
        EXPECT_TRUE(events.calls.empty()) << "incomplete after fragment " << first;
    }
    // Fragment 6 holds octets 640 to 767, the one remaining hole, so this send has to complete the
    // sample.
    sendFragments(4, sample, 128, 6, 1);
    ASSERT_EQ(events.calls, (Calls{"new 4"}));
    const DeliveredSample &d = events.delivered[0];
    EXPECT_EQ(d.data, sample);
    EXPECT_EQ(d.reassembled, 1);
    EXPECT_EQ(d.flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K), MIG_RTPS_DATA_FLAG_D);
    EXPECT_EQ(d.hasSourceTimestamp, 1);
    EXPECT_EQ(heldSamples(), 0) << "the entry is gone once delivered";
    // The fragment counter grows with each of the eight sends, while the sample counter grows
    // once, when the sample is complete.
    EXPECT_EQ(state.matchedPublicationStatistics.received_fragment_count, 8);
    EXPECT_EQ(state.matchedPublicationStatistics.reassembled_sample_count, 1);
    EXPECT_EQ(state.matchedPublicationStatistics.received_sample_count.total, 1);
    EXPECT_EQ(state.lastReceivedSn.low, 4u);
    /* A late fragment of the delivered sample is dropped (and shows the
     * writer alive). */
    sendFragments(4, sample, 128, 6, 1);
    // With the entry gone, the late fragment could start a second copy of sample 4; it is refused
    // because 4 is not above the last received number.
    EXPECT_EQ(events.calls, (Calls{"new 4", "active"}));
    EXPECT_EQ(state.matchedPublicationStatistics.dropped_fragment_count, 1);
}

TEST_F(BeReaderReceive, KeyFragmentsBecomeKeyData)
{
    reassemble();
    const Bytes payload = pattern(40);
    /* The writer turns the DATA key flag into DATA_FRAG's (0x04, the bit of
     * DATA's data flag); the reader turns it back. */
    sendFragments(1, payload, 16, 1, 3, MIG_RTPS_DATA_FLAG_K);
    // 40 octets in fragments of 16 make three, and all of them travel in one DATA_FRAG, so the
    // single send completes the sample.
    ASSERT_EQ(events.delivered.size(), 1u);
    EXPECT_EQ(events.delivered[0].flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K), MIG_RTPS_DATA_FLAG_K);
    EXPECT_EQ(events.delivered[0].data, payload);
}

TEST_F(BeReaderReceive, FullTableEvictsTheLowestAndReportsItLost)
{
    reassemble(); /* two partial samples per table */
    const Bytes a = pattern(300, 1), b = pattern(300, 2), c = pattern(300, 3);
    sendFragments(1, a, 100, 1, 1);
    sendFragments(2, b, 100, 1, 1);
    // The table is full with 1 and 2, so taking 3 evicts the lowest. Giving up 1 moves the writer
    // past it, reported as "lost 2 1".
    sendFragments(3, c, 100, 1, 1);
    EXPECT_EQ(events.calls, (Calls{"lost 2 1"})) << "sample 1 made room";
    EXPECT_EQ(heldSamples(), 2);
    // Completing 3 passes over 2, which is still incomplete. It is reported lost before 3 is
    // delivered, and since 1 was already reported the count is 1, not 2.
    sendFragments(3, c, 100, 2, 2);
    EXPECT_EQ(events.calls, (Calls{"lost 2 1", "lost 3 1", "new 3"})) << "2 is skipped, each loss reported once";
    ASSERT_EQ(events.delivered.size(), 1u);
    EXPECT_EQ(events.delivered[0].data, c);
    EXPECT_EQ(heldSamples(), 0) << "the skipped partial sample was purged";
}

TEST_F(BeReaderReceive, MalformedInputFarAheadChangesNothing)
{
    reassemble(); /* two partial samples per table */
    const Bytes a = pattern(300, 1), b = pattern(300, 2);
    // Samples 3 and 4 fill the table, so a fragment of another sample could be held only by
    // evicting one of them.
    sendFragments(3, a, 100, 1, 1);
    sendFragments(4, b, 100, 1, 1);
    const auto lastReceived = state.lastReceivedSn;
    /* A DATA far ahead with data too short for its D flag: no loss is
     * reported and no partial sample purged, the writer stays where it was. */
    sendData(60, Bytes{0x00, 0x01});
    /* A DATA_FRAG whose inline QoS exceeds a params buffer (64 octets) can
     * never be held: it evicts nothing. */
    Bytes qos = {0x70, 0x00, 0x60, 0x00};
    if (!little) qos = {0x00, 0x70, 0x00, 0x60};
    // The parameter announces 0x60 = 96 octets. With its 4-octet header and the 4-octet sentinel
    // the QoS comes to 104 octets, more than the 64 a buffer holds.
    qos.resize(4 + 0x60, 0x5a);
    const Bytes sentinel = little ? Bytes{0x01, 0x00, 0x00, 0x00} : Bytes{0x00, 0x01, 0x00, 0x00};
    qos.insert(qos.end(), sentinel.begin(), sentinel.end());
    // Sample 70 is above both held ones, so the size check has to come before the eviction; the
    // other way round, sample 3 would be lost for a fragment that is then refused.
    sendFragments(70, pattern(300, 3), 100, 1, 1, MIG_RTPS_DATA_FLAG_D, &qos);
    EXPECT_TRUE(events.calls.empty()) << events.calls.front();
    EXPECT_EQ(heldSamples(), 2);
    EXPECT_EQ(state.lastReceivedSn.low, lastReceived.low);
    EXPECT_EQ(state.batchReceived, 0);
    // Completing both samples shows that their first fragments were kept and that neither number
    // has become old.
    sendFragments(3, a, 100, 2, 2);
    sendFragments(4, b, 100, 2, 2);
    EXPECT_EQ(events.calls, (Calls{"new 3", "new 4"}));
}

TEST_F(BeReaderReceive, GapPurgesPartialSamplesItCovers)
{
    reassemble();
    sendData(1, pattern(8));
    sendFragments(3, pattern(300), 100, 1, 1);
    ASSERT_EQ(heldSamples(), 1);
    /* Irrelevant 2, then 3 in the list: no loss, but 3 can never complete. */
    sendGap(2, 3, 1, {3});
    // The start 2 up to the base 3 makes 2 irrelevant and the set bit does the same for 3. The
    // commit is base 3 plus 1 bit = 4.
    EXPECT_EQ(events.calls, (Calls{"new 1", "commit 4"}));
    EXPECT_EQ(heldSamples(), 0);
}

TEST_F(BeReaderReceive, InvalidGapIsNeitherCountedNorApplied)
{
    sendData(1, pattern(8));
    // The list base 2 lies below the start 3, which breaks the rule that a GAP's list begins no
    // earlier than its start. Had it been applied, a commit would appear in the calls.
    sendGap(3, 2, 1, {2});
    EXPECT_EQ(events.calls, (Calls{"new 1"}));
    EXPECT_EQ(state.matchedPublicationStatistics.received_gap_count.total, 0);
    EXPECT_EQ(state.lastReceivedSn.low, 1u);
    EXPECT_TRUE(logtest::logged("GAP start (0,3), list base (0,2)")) << logtest::allLogged();
}

TEST_F(BeReaderReceive, FirstDataReportsLowerPartialSampleLost)
{
    reassemble();
    sendFragments(7, pattern(300), 100, 1, 1);
    // A first DATA normally reports no loss. The held fragment shows that the writer had already
    // reached 7, so 7, 8 and 9 count as three lost samples.
    sendData(10, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"lost 10 3", "new 10"}));
    EXPECT_EQ(heldSamples(), 0);
}

TEST_F(BeReaderReceive, WithoutReassemblyFragmentsMoveTheWriterOn)
{
    sendData(1, pattern(8));
    // The fragment is dropped but its number still counts: 2 and 3 are reported lost, and the last
    // number becomes 4. That is why the late 3 is not delivered and 5 follows without a further
    // loss.
    sendFragments(4, pattern(300), 100, 1, 1);
    sendData(3, pattern(8));
    sendData(5, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 1", "lost 4 2", "new 5"}));
    EXPECT_EQ(state.matchedPublicationStatistics.dropped_fragment_count, 1);
    EXPECT_TRUE(logtest::logged("support fragments. Message dropped."));
}

/* The receive pass's lines are made for the receiving worker (held in the
 * pass's context): with the COMMEND masks off, the worker's activity
 * category lets the dropped-fragment line through where the category mask
 * allows it, and keeps it back where it does not. */
TEST_F(BeReaderReceive, ReceiveLinesFollowTheReceivingWorkersCategory)
{
    ORXOsapiContext context{};
    worker->activityContext = &context;
    // With the normal mask empty, a line can appear only through the worker's activity context.
    COMMENDLog_g_instrumentationMask = 0;
    ORXLog_g_categoryMask[ORX_LOG_BIT_WARNING] = ORX_LOG_CATEGORY_USER;
    /* A fresh window of the malformed-input limiter, whatever ran before. */
    ORXOsapiRateLimiter_g_malformedInput.state = 0;
    struct Case {
        uint32_t category;
        int lines;
    };
    // Without reassembly a dropped fragment still moves the writer on, so each case uses a higher
    // number; a repeated one would be handled as old and take another path.
    uint32_t sn = 4;
    for (const Case c : {Case{ORX_LOG_CATEGORY_USER, 1}, Case{ORX_LOG_CATEGORY_SECURITY, 0}}) {
        logtest::clearCaptured();
        context.categoryFlags = c.category;
        sendFragments(sn, pattern(300), 100, 1, 1);
        sn += 2;
        EXPECT_EQ(logtest::countLogged("support fragments. Message dropped."), c.lines)
            << "category " << c.category << "\n"
            << logtest::allLogged();
    }
    // The context is a local of this test while the worker outlives it, so the pointer is cleared
    // before the teardown uses the worker. The loop uses EXPECT, so a failed check still gets
    // here.
    worker->activityContext = nullptr;
}

/* Each step of the receive path that the debug level traces writes its
 * line under the reader's submodule bit, and nothing without that bit. */
struct DebugLine {
    // Selects the branch in provoke() and names the test. A row whose name has no branch sends
    // nothing and fails because its line is missing.
    const char *name;
    const char *text;
};

std::ostream &operator<<(std::ostream &os, const DebugLine &d) { return os << d.name; }

// Runs one row per traced line: provoke() sends whatever leads the receive path to that line, and
// the test looks for its text in the captured log.
class BeReaderDebugLine : public BeReaderReceive, public ::testing::WithParamInterface<DebugLine> {
protected:
    void dropEveryFourth()
    {
        readerState.localReader.lossSettings =
            25u | (uint64_t)COMMEND_TEST_DROP_DURATION_UNLIMITED << 8 |
            (uint64_t)COMMEND_TEST_DROP_LENGTH_UNBOUNDED << 16 | (uint64_t)COMMEND_TEST_DROP_LENGTH_UNBOUNDED << 24 |
            (uint64_t)COMMEND_TEST_DROP_SN_UNBOUNDED << 32 | (uint64_t)COMMEND_TEST_DROP_SN_UNBOUNDED << 48;
        readerState.localReader.lossKind = COMMEND_TEST_DROP_MODE_EVERY_NTH_SN;
    }
    /* What makes the receive path write each line. */
    void provoke(const std::string &name)
    {
        if (name == "Data") {
            // The number is part of the expected text, as are those in the other branches, so
            // changing one here means changing its row in kDebugLines.
            sendData(3, pattern(8));
        } else if (name == "Gap") {
            sendGap(2, 5, 0, {});
        } else if (name == "Fragments" || name == "FullyReceived") {
            reassemble();
            // All three fragments go in one submessage, so this send writes both the "received
            // fragments 1-3" line and the "fully received" line.
            sendFragments(2, pattern(300), 100, 1, 3);
        } else if (name == "RemovedFromTable" || name == "OldSample") {
            reassemble(); /* two partial samples per table */
            sendFragments(5, pattern(300), 100, 1, 1);
            sendFragments(6, pattern(300), 100, 1, 1);
            // With 5 and 6 filling the table, 7 evicts the lowest, 5. Sample 4 lies below both
            // held samples, so it is turned away as old instead of evicting a newer one.
            sendFragments(name == "OldSample" ? 4 : 7, pattern(300), 100, 1, 1);
        } else if (name == "TestDropData") {
            dropEveryFourth();
            for (uint32_t sn = 1; sn <= 4; ++sn) sendData(sn, pattern(8));
        } else if (name == "TestDropFragment") {
            dropEveryFourth();
            reassemble();
            // A sample of 100 octets in fragments of 100 is a single fragment, so 1 to 3 complete
            // at once and 4 is the one dropped by the test setting.
            for (uint32_t sn = 1; sn <= 4; ++sn) sendFragments(sn, pattern(100), 100, 1, 1);
        }
    }
};

TEST_P(BeReaderDebugLine, IsWrittenUnderTheReadersSubmoduleBit)
{
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    // Only the reader's bit is set, so a line written under another submodule would not be
    // captured and the row would fail.
    COMMENDLog_g_submoduleMask = COMMEND_SUBMODULE_MASK_BER;
    provoke(GetParam().name);
    EXPECT_TRUE(logtest::logged(GetParam().text)) << logtest::allLogged();
}

TEST_F(BeReaderReceive, DebugLinesNeedTheReadersSubmoduleBit)
{
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    // All bits except the reader's: the debug level is on, so the missing submodule bit alone has
    // to keep the lines back.
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu & ~COMMEND_SUBMODULE_MASK_BER;
    sendData(1, pattern(8));
    sendGap(2, 5, 0, {});
    EXPECT_FALSE(logtest::logged("COMMENDBeReaderService_onSubmessage")) << logtest::allLogged();
}

// The texts are matched as parts of a line. Those that name a writer stop at "0x", which keeps the
// writer's id out of the comparison.
const DebugLine kDebugLines[] = {
    {"Data", "COMMENDBeReaderService_onSubmessage:[77,5] reader oid 0x1c7 received DATA of sn(0000000000,00000003), "
             "vSn(0000000000,00000003) from writer 0x"},
    {"Gap", "COMMENDBeReaderService_onSubmessage: reader oid 0x1c7 received GAP"},
    {"Fragments", "COMMENDBeReaderService_onSubmessage: reader oid 0x1c7 received fragments 1-3 for sn "
                  "(0000000000,00000002)"},
    {"FullyReceived", "COMMENDBeReaderService_onSubmessage: reader oid 0x1c7 fully received sn (0000000000,00000002)"},
    {"RemovedFromTable", "COMMENDBeReaderService_onSubmessage: reader oid 0x1c7 removed sn (0000000000,00000005) "
                         "from FST"},
    {"OldSample", "COMMENDBeReaderService_onSubmessage: reader oid 0x1c7 received old sample sn "
                  "(0000000000,00000004)"},
    {"TestDropData", "[TEST]COMMENDBeReaderService_onSubmessage: reader oid 0x1c7 dropped DATA of sn "
                     "(0000000000,00000004) from writer 0x"},
    {"TestDropFragment", "[TEST]COMMENDBeReaderService_onSubmessage:[77,5] reader oid 0x1c7 dropped DATA_FRAG of sn "
                         "(0000000000,00000004) from writer 0x"},
};

INSTANTIATE_TEST_SUITE_P(Lines, BeReaderDebugLine, ::testing::ValuesIn(kDebugLines),
                         [](const ::testing::TestParamInfo<DebugLine> &i) { return std::string(i.param.name); });

/* ---- Hostile DATA_FRAG headers and bodies --------------------------------------- */

struct HostileFragment {
    const char *name;
    // Fragment numbers start at 1, so 0 is invalid.
    uint32_t start;
    uint16_t inSubmessage, fragmentSize;
    // The size the header claims for the whole sample, independent of bodyLength, the octets
    // really sent.
    uint32_t sampleSize;
    size_t bodyLength;
    bool stored; /* the fragments are taken */
};

std::ostream &operator<<(std::ostream &os, const HostileFragment &h) { return os << h.name; }

class BeReaderHostileFragment : public BeReaderReceive, public ::testing::WithParamInterface<HostileFragment> {};

TEST_P(BeReaderHostileFragment, IsDroppedOrTakenWhole)
{
    reassemble();
    const HostileFragment &h = GetParam();
    // Some rows claim two gigabytes or more. Only the claim matters, so the real data is capped at
    // 4096 octets.
    const Bytes sample = pattern(h.sampleSize < 4096 ? h.sampleSize : 4096, 9);
    // The body starts where the first fragment lies in the sample: start 2 with size 4 begins at
    // octet 4. Start 0 is handled apart, because 0 - 1 would wrap.
    const Bytes body = slice(sample, (size_t)(h.start > 0 ? h.start - 1 : 0) * h.fragmentSize, h.bodyLength);
    parse(dataFrag(1, h.start, h.inSubmessage, h.fragmentSize, h.sampleSize, Bytes(body.begin(), body.end())));
    // This holds for the taken rows too: one fragment of their samples is still missing, so
    // nothing can be delivered.
    EXPECT_TRUE(events.calls.empty());
    EXPECT_EQ(heldSamples(), h.stored ? 1 : 0);
    EXPECT_EQ(state.matchedPublicationStatistics.dropped_fragment_count, h.stored ? 0u : 1u);
    // The counter counts submessages, not the fragments inside them: both taken rows carry two
    // fragments and still expect 1.
    EXPECT_EQ(state.matchedPublicationStatistics.received_fragment_count, h.stored ? 1u : 0u);
    EXPECT_EQ(state.lastReceivedSn.low, 0u);
}

// A sample of 10 in fragments of 4 has the sizes 4, 4 and 2, so fragments 2 and 3 need exactly 6
// octets: 6 are taken, 5 refused. In a sample of 12, fragments 1 and 2 are both full and need 8,
// so 6 are too few. Start 3 with two fragments would reach a fourth where there are only three.
const HostileFragment kHostile[] = {
    {"FullFragments", 1, 2, 4, 12, 8, true},
    {"ShortBodyOfLastFragments", 2, 2, 4, 10, 6, true},
    {"ShortBodyOfMiddleFragments", 1, 2, 4, 12, 6, false},
    {"BodyShorterThanTheTail", 2, 2, 4, 10, 5, false},
    {"RangePastTheLastFragment", 3, 2, 4, 10, 8, false},
    {"FragmentNumberZero", 0, 1, 4, 12, 4, false},
    {"FragmentSizeZero", 1, 1, 0, 12, 4, false},
    {"NoFragments", 1, 0, 4, 12, 4, false},
    {"SampleSizeZero", 1, 1, 4, 0, 4, false},
    {"HugeSampleOfTinyFragments", 1, 1, 1, 0x7FFFFFFFu, 4, false},
    {"SampleAboveTheLimit", 1, 1, 1024, 0x80000000u, 1024, false},
    {"FragmentLargerThanSample", 1, 1, 64, 12, 64, false},
};

INSTANTIATE_TEST_SUITE_P(Headers, BeReaderHostileFragment, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileFragment> &i) { return std::string(i.param.name); });

TEST_F(BeReaderReceive, ShortLastFragmentsCompleteTheSampleExactly)
{
    reassemble();
    const Bytes sample = pattern(10, 4);
    // The 2-octet tail arrives alone and first, then fragments 1 and 2 bring octets 0 to 7. The
    // delivered data has to be 10 octets long, not rounded up to the 12 of three full fragments.
    parse(dataFrag(1, 3, 1, 4, 10, slice(sample, 8, 2)));
    parse(dataFrag(1, 1, 2, 4, 10, slice(sample, 0, 8)));
    ASSERT_EQ(events.delivered.size(), 1u);
    EXPECT_EQ(events.delivered[0].data, sample);
}

} // namespace
