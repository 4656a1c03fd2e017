/* The anonymous reader's receive path, fed by the real generator through the
 * real interpreter: DATA straight to the listener, the builtin size limit,
 * short payloads, reassembly and its eviction of the oldest partial sample. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commend/anonr/AnonReaderService.h"
#include "commend/anonr/ReaderReceive.h"
#include "commend/anonr/ReaderReceiveTestSupport.h"
#include "support/LogCapture.h"

using namespace readertest;
using Calls = std::vector<std::string>;

namespace {

// Feeds submessages to one anonymous reader's records and checks what its listener hears. The
// fixture's send calls end in handle(), which bundles the records below into a target and runs the
// service's processing function on it; the listener's calls then collect in events, in order, with
// each sample's content. Reassembly stays off until a test calls reassemble(). The tests after the
// fixture's own call the shared receive helpers directly, with tables of numbers or with prepared
// records.
class AnonReaderReceive : public ReaderReceiveFixture {
protected:
    COMMENDAnonReaderRO reader{};
    COMMENDLocalReaderRW readerState{};
    // Reader object id first, then the writer's GUID under the generator's own prefix. The size
    // limit tests change the object id here to pose as another kind of writer.
    COMMENDAnonRemoteWriterKey key{interptest::READER_OID, gentest::LOCAL_PREFIX.hostId, gentest::LOCAL_PREFIX.appId,
                                   gentest::LOCAL_PREFIX.instanceId, WRITER_OID};
    COMMENDAnonRemoteWriterRO remoteWriter{};
    COMMENDAnonRemoteWriterRW state{};

    void SetUp() override
    {
        ReaderReceiveFixture::SetUp();
        // Both the reader and the remote writer's state point at the same listener, so a call is
        // recorded whichever of the two the service takes it from.
        reader.localReader.sampleListener = &events.sample;
        state.sampleListener = &events.sample;
    }

    // The target holds only pointers to the fixture's members and lives for this one call, so a
    // change a test makes to key, readerState or remoteWriter applies from the next submessage on.
    void handle(MIGInterpreterContext *context, const ORXNtpTime *receptionTime, int32_t) override
    {
        const COMMENDAnonReaderReceiveTarget target = {&reader, &readerState, &key, &remoteWriter, &state};
        COMMENDAnonReaderService_processSubmessage(&target, context, receptionTime, worker);
    }

    // Must run before the fragments are sent. Both settings belong together: the table is where
    // partial samples are kept, and the reader's flag turns reassembly on. makeTable() comes first
    // because table is read right after it.
    void reassemble(const COMMENDFragmentedSampleTableResourcePoolProperty &p = smallPoolProperty())
    {
        makeTable(p);
        remoteWriter.fragmentedSampleTable = table;
        reader.localReader.reassembly = 1;
    }
};

// The order 5, 3, 5 covers two rules at once: a reader that kept order would hold back or drop 3,
// and one that remembered sequence numbers would drop the second 5. The 17 octets, not a multiple
// of four, must arrive without padding.
TEST_F(AnonReaderReceive, EveryDataGoesStraightToTheListener)
{
    const Bytes a = pattern(17, 1), b = pattern(4, 2);
    sendData(5, a);
    sendData(3, b);
    sendData(5, a);
    EXPECT_EQ(events.calls, (Calls{"new 5", "new 3", "new 5"})) << "no ordering, no duplicates";
    ASSERT_EQ(events.delivered.size(), 3u);
    EXPECT_EQ(events.delivered[0].data, a);
    EXPECT_EQ(events.delivered[1].data, b);
    EXPECT_TRUE(events.delivered[0].plainArguments) << "DATA passes the sample as the second argument";
    EXPECT_EQ(events.delivered[0].remoteWriter, &remoteWriter);
    EXPECT_EQ(events.delivered[0].hasSourceTimestamp, 1);
}

// One payload size against one limit. The delivered member decides both expectations: the number
// of samples and whether the refusal is logged.
struct SizeCase {
    const char *name;
    uint32_t writerObjectId;
    int32_t builtinMax;
    size_t payload;
    bool delivered;
};

// gtest prints a failing parameter through this operator. It has to stay in the namespace of
// SizeCase, where argument-dependent lookup finds it; otherwise gtest dumps the raw bytes.
std::ostream &operator<<(std::ostream &os, const SizeCase &c) { return os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class AnonReaderSizeLimit : public AnonReaderReceive, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AnonReaderSizeLimit, BuiltinWritersAreHeldToTheReadersLimit)
{
    const SizeCase &c = GetParam();
    key.objectId = c.writerObjectId; /* the record's key names the writer */
    readerState.builtinMaxSampleSize = c.builtinMax;
    sendData(1, pattern(c.payload));
    EXPECT_EQ(events.delivered.size(), c.delivered ? 1u : 0u);
    EXPECT_EQ(logtest::logged("exceeds the maximum sample length"), !c.delivered);
}

// The limit is inclusive: with a maximum of 64, a payload of 64 octets arrives and one of 65 does
// not. The last row sends 1000 octets under the same 64 and must arrive, so the writer's object id
// has to be looked at as well as the size.
const SizeCase kSizes[] = {
    {"ParticipantAnnouncementAtLimit", 0x000100C2u, 64, 64, true},
    {"ParticipantAnnouncementAboveLimit", 0x000100C2u, 64, 65, false},
    {"SecureAnnouncementAboveLimit", 0x00010082u, 64, 100, false},
    {"StatelessMessageAboveLimit", 0x000201C3u, 16, 20, false},
    {"UserWriterIgnoresTheBuiltinLimit", 0x000001C2u, 64, 1000, true},
};

// The name of each row becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Writers, AnonReaderSizeLimit, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });

TEST_F(AnonReaderReceive, ShortPayloadNeedsNeitherDataNorKeyFlag)
{
    // Three octets cannot hold the four-octet encapsulation header that starts a serialized
    // payload, so the sample is refused before the listener is called.
    sendData(1, Bytes{0, 1, 2});
    EXPECT_TRUE(events.delivered.empty());
    EXPECT_TRUE(logtest::logged("available space 3 < 4"));

    /* Without D or K the writer sends no payload: delivered empty. */
    const Bytes none;
    MIGGeneratorSerializedData entry;
    MIGGeneratorSample s;
    gentest::setSample(&s, &entry, none, e(), 2, &sentAt);
    // The message has to be begun, filled and finished before deliverSent() passes it on. The
    // single delivery expected below is this one, as the short payload above added none.
    ASSERT_EQ(begin(endianness()), 1);
    ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
    ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
    deliverSent();
    ASSERT_EQ(events.delivered.size(), 1u);
    EXPECT_TRUE(events.delivered[0].data.empty());
}

TEST_F(AnonReaderReceive, HeartbeatOnlyWarns)
{
    // Even with the liveliness flag set, a heartbeat causes no listener call; the log line is its
    // only visible effect.
    sendHeartbeat(MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS, 1);
    EXPECT_TRUE(events.calls.empty());
    EXPECT_TRUE(logtest::logged("expected HB"));
}

TEST_F(AnonReaderReceive, FragmentsWithoutReassemblyAreDropped)
{
    // All three fragments of the 300 octets travel in one submessage, so the sample is complete on
    // arrival. It is dropped all the same, because reassemble() was not called.
    sendFragments(1, pattern(300), 100, 1, 3);
    EXPECT_TRUE(events.calls.empty());
    EXPECT_TRUE(logtest::logged("support fragments. Message dropped."));
}

TEST_F(AnonReaderReceive, FragmentsInAnyOrderMakeOneCall)
{
    reassemble();
    const Bytes payload = pattern(700, 3);
    // 700 octets in fragments of 100 make seven, numbered from 1. Six arrive out of order and
    // number 4 is left out, so nothing may be delivered until it comes.
    for (int32_t first : {7, 2, 5, 1, 3, 6}) sendFragments(9, payload, 100, first, 1, MIG_RTPS_DATA_FLAG_K);
    EXPECT_TRUE(events.calls.empty());
    sendFragments(9, payload, 100, 4, 1, MIG_RTPS_DATA_FLAG_K);
    ASSERT_EQ(events.calls, (Calls{"new 9"}));
    const DeliveredSample &d = events.delivered[0];
    EXPECT_EQ(d.data, payload);
    EXPECT_FALSE(d.plainArguments) << "a reassembled sample passes null arguments";
    // The K flag given with the fragments comes out as the data flag K alone: a reassembled key
    // sample must not also claim to carry data.
    EXPECT_EQ(d.flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K), MIG_RTPS_DATA_FLAG_K);
    EXPECT_EQ(d.reassembled, 1);
    // Delivery frees the sample's place in the table. That is also why the second sending, all
    // seven fragments at once, starts afresh and gives a second call.
    EXPECT_EQ(heldSamples(), 0);
    /* The same sample again is delivered again: no sequence state. */
    sendFragments(9, payload, 100, 1, 7, MIG_RTPS_DATA_FLAG_K);
    EXPECT_EQ(events.calls, (Calls{"new 9", "new 9"}));
}

TEST_F(AnonReaderReceive, TooShortCompletedSampleLeavesTheTable)
{
    reassemble();
    /* The length check applies to key samples (fragment flag 0x04). */
    sendFragments(1, Bytes{0, 1, 2}, 2, 1, 2, MIG_RTPS_DATA_FLAG_K);
    EXPECT_TRUE(events.calls.empty());
    EXPECT_TRUE(logtest::logged("available space 3 < 4"));
    EXPECT_EQ(heldSamples(), 0) << "a complete sample that cannot be delivered holds no table space";
}

TEST_F(AnonReaderReceive, FullTableSacrificesTheOldestCreated)
{
    reassemble(); /* two partial samples per table */
    const Bytes s5 = pattern(300, 5), s3 = pattern(300, 3), s9 = pattern(300, 9);
    // Created in the order 5, 3, 9 with room for two: the first fragment of 9 pushes out 5.
    // Sequence number 3 is lower but was created later, so age in the table decides, not the
    // number.
    sendFragments(5, s5, 100, 1, 1);
    sendFragments(3, s3, 100, 1, 1);
    sendFragments(9, s9, 100, 1, 1);
    EXPECT_EQ(heldSamples(), 2);
    sendFragments(3, s3, 100, 2, 2);
    sendFragments(9, s9, 100, 2, 2);
    EXPECT_EQ(events.calls, (Calls{"new 3", "new 9"}));
    // Fragments 2 and 3 of sample 5 start a new partial sample, which lacks fragment 1 and so
    // never completes here.
    sendFragments(5, s5, 100, 2, 2);
    EXPECT_EQ(events.calls.size(), 2u) << "5, the oldest, was sacrificed with its first fragment";
}

TEST_F(AnonReaderReceive, HostileHeadersAreDroppedWithoutHarm)
{
    reassemble();
    const Bytes sample = pattern(12);
    // Twelve octets in fragments of 4 make three. Fragments 1 and 2 need 8 octets but only 6
    // follow; the next line claims fragments 3 and 4, and there is no fourth.
    parse(dataFrag(1, 1, 2, 4, 12, slice(sample, 0, 6)));          /* short body, not the last fragments */
    parse(dataFrag(1, 3, 2, 4, 12, slice(sample, 8, 4)));          /* past the last fragment */
    parse(dataFrag(1, 1, 1, 1, 0x7FFFFFFFu, slice(sample, 0, 4))); /* 2^31 fragments */
    parse(dataFrag(1, 1, 1, 0, 12, slice(sample, 0, 4)));          /* fragment size 0 */
    EXPECT_TRUE(events.calls.empty());
    // A refused header must leave no entry behind, or it would take one of the few places that
    // real partial samples need.
    EXPECT_EQ(heldSamples(), 0);
}

/* ---- Shared receive arithmetic ---------------------------------------------------- */

TEST(ReaderReceiveArithmetic, LossCountNeverWraps)
{
    // The expected count is to minus from, taken as one signed 64-bit number and clamped to 0 and
    // the maximum. From {0, 0xFFFFFFFF} to {1, 2} is 2^32 + 2 - (2^32 - 1) = 3. From {1, 0} to {0,
    // 0xFFFFFFFF} is -1, where subtracting the low halves alone would report over four billion
    // lost.
    const struct {
        VRAKSequenceNumber from, to;
        uint32_t expected;
    } cases[] = {
        {{0, 5}, {0, 9}, 4},
        {{0, 9}, {0, 9}, 0},
        {{0, 9}, {0, 5}, 0},                             /* negative: no loss */
        {{1, 0}, {0, 0xFFFFFFFFu}, 0},                   /* negative across the high half */
        {{0, 0xFFFFFFFFu}, {1, 2}, 3},                   /* carries into the high half */
        {{0, 1}, {2, 0}, COMMEND_READER_LOSS_COUNT_MAX}, /* beyond what the signed count carries */
        {{-1, 0xFFFFFFFFu}, {0, 1}, 2},                  /* through zero */
    };
    for (const auto &c : cases) {
        EXPECT_EQ(COMMENDReaderReceive_lossCount(&c.from, &c.to), c.expected)
            << c.from.high << ":" << c.from.low << " -> " << c.to.high << ":" << c.to.low;
    }
}

TEST(ReaderReceiveArithmetic, FragmentDataLengthTakesShortBodiesOnlyAtTheEnd)
{
    // For a sample of 10 octets in fragments of 4, fragments 2 and 3 hold 4 + 2 = 6 octets: 6
    // remaining is accepted, 5 is not. Fragment size 0 and fragment number 0 are refused. In the
    // last row start plus count would wrap to a small number in 32 bits and look valid.
    const struct {
        uint32_t start;
        uint16_t count, size;
        uint32_t sampleSize;
        int32_t remaining;
        int32_t ok;
        uint32_t length;
    } cases[] = {
        {1, 2, 4, 12, 8, 1, 8},
        {1, 2, 4, 12, 20, 1, 8}, /* octets beyond are ignored */
        {2, 2, 4, 10, 6, 1, 6},
        {3, 1, 4, 10, 2, 1, 2},
        {1, 2, 4, 12, 6, 0, 0},
        {2, 2, 4, 10, 5, 0, 0},
        {1, 1, 0, 10, 4, 0, 0},
        {0, 1, 4, 10, 4, 0, 0},
        {0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFFFFFFu, 100, 0, 0}, /* no 32-bit wrap */
    };
    for (const auto &c : cases) {
        COMMENDReceivedFragments f{};
        f.fragmentStartingNumber = c.start;
        f.fragmentsInSubmessage = c.count;
        f.fragmentSize = c.size;
        f.sampleSize = c.sampleSize;
        f.remaining = c.remaining;
        // Starts at a value no row expects, so the zero length of the refused rows must have been
        // written by the function.
        uint32_t length = 99;
        EXPECT_EQ(COMMENDReaderReceive_getFragmentDataLength(&f, &length), c.ok) << c.start << "+" << c.count;
        EXPECT_EQ(length, c.length) << c.start << "+" << c.count;
    }
}

} // namespace

/* The received sample is set in a record the reader does not clear first:
 * whatever the record held before, every field comes out as in a cleared
 * record (the fields the reader has no value for take their defaults). */
TEST(ReaderReceiveSample, SetSampleLeavesNothingOfTheRecordsPreviousContent)
{
    // The inputs are mostly distinct and nonzero, so that a field left unset or taken from the
    // wrong source shows in the comparison.
    MIGInterpreterContext c{};
    c.sourceGuidPrefix = MIGRtpsGuidPrefix{1, 2, 3};
    c.destinationGuidPrefix = MIGRtpsGuidPrefix{4, 5, 6};
    c.writerId = 0x102u;
    c.readerId = 0x207u;
    c.timestamp = ORXNtpTime{7, 8};
    c.timestampValid = 1;
    c.extraFlags = 0x11;
    c.submessageFlags = 0x05;
    char payload[4] = {1, 2, 3, 4};
    COMMENDReceivedData d{};
    d.sn = VRAKSequenceNumber{0, 9};
    d.firstSn = VRAKSequenceNumber{0, 9};
    d.data = VRAKBuffer{sizeof(payload), payload};
    d.batchSampleCount = 1;
    for (const bool dataKind : {false, true}) {
        MIGGeneratorSample clean, dirty;
        memset(&clean, 0, sizeof(clean));
        // Filling with 0xA5 gives a field that the setter skips a value different from the zeroed
        // record's.
        memset(&dirty, 0xA5, sizeof(dirty));
        // Both records get the same stream object, so their inlineQosStream pointers can be
        // compared directly.
        ORXCdrStream qos;
        for (MIGGeneratorSample *s : {&clean, &dirty}) {
            if (dataKind) {
                COMMENDReaderReceive_setDataSample(s, &c, &d, &qos);
            } else {
                COMMENDReaderReceive_setSample(s, &c, &d.sn, &d.firstSn, c.submessageFlags, &d.data, &d.inlineQos,
                                               &qos);
            }
        }
        SCOPED_TRACE(dataKind ? "setDataSample" : "setSample");
        /* memcmp only for members without padding. */
        const auto same = [](const auto &a, const auto &b) { return memcmp(&a, &b, sizeof(a)) == 0; };
        const auto sameBuffer = [](const VRAKBuffer &a, const VRAKBuffer &b) {
            return a.length == b.length && a.pointer == b.pointer;
        };
        EXPECT_TRUE(same(dirty.sn, clean.sn) && same(dirty.secondSn, clean.secondSn));
        EXPECT_TRUE(same(dirty.identity, clean.identity) && same(dirty.keyHash, clean.keyHash));
        const auto sameTime = [](const ORXNtpTime &a, const ORXNtpTime &b) {
            return a.sec == b.sec && a.frac == b.frac;
        };
        EXPECT_TRUE(sameTime(dirty.sourceTimestamp, clean.sourceTimestamp) &&
                    sameTime(dirty.sourceTimestampCopy, clean.sourceTimestampCopy));
        EXPECT_EQ(dirty.hasSourceTimestamp, clean.hasSourceTimestamp);
        EXPECT_TRUE(same(dirty.extraValue, clean.extraValue));
        EXPECT_EQ(dirty.serializedData, clean.serializedData);
        EXPECT_TRUE(sameBuffer(dirty.dataBuffer, clean.dataBuffer) && sameBuffer(dirty.inlineQos, clean.inlineQos));
        EXPECT_EQ(dirty.inlineQosStream, clean.inlineQosStream);
        EXPECT_EQ(dirty.inlineQosLength, clean.inlineQosLength);
        EXPECT_EQ(dirty.batchSampleCount, clean.batchSampleCount);
        EXPECT_EQ(dirty.batchLastSnOffset, clean.batchLastSnOffset);
        EXPECT_TRUE(sameBuffer(dirty.batchSampleInfo, clean.batchSampleInfo));
        // This pointer refers into its own record, so it cannot equal the clean record's. A plain
        // copy of a sample would still point into the original.
        EXPECT_EQ(dirty.batchSampleInfos, &dirty.batchSampleInfo);
        // Fixed values are expected here because a wrong value written to both records would pass
        // a comparison with clean.
        EXPECT_EQ(dirty.reassembled, 0);
        EXPECT_EQ(dirty.fragmentSize, 0);
        EXPECT_EQ(dirty.protocolOverhead, 0);
        EXPECT_EQ(dirty.extraFlags, clean.extraFlags);
        EXPECT_EQ(dirty.flags, clean.flags);
        EXPECT_TRUE(same(dirty.writerGuid, clean.writerGuid) && same(dirty.readerGuid, clean.readerGuid));
        EXPECT_EQ(dirty.topicQueryInfo, nullptr);
        EXPECT_EQ(dirty.destinations, nullptr);
    }
}
