/* The interpreter: lifecycle and listener table, the buffer split, header
 * checks, submessage bounds, dispatch rules and the statistics they leave. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mig/MigLog.h"
#include "mig/interpreter/InterpreterTestSupport.h"

using namespace interptest;
using gentest::LOCAL_PREFIX;

namespace {

// Feeds hand-built RTPS buffers to an interpreter and checks what its listeners were called with,
// which counters moved and which log lines came out. The tests share one pattern: create the
// interpreter, register rows with listen or assertListener, parse octets joined by cat, then read
// the recorder, the statistics or the captured log. Counter rules are a table run through
// CountTest, while rules that depend on earlier messages are step lists whose order matters.
// Removal only unlinks a row, so the step tests run cleanup before the next parse to have it freed
// by then.
class InterpreterTest : public InterpreterFixture {};

// Walks the states in their required order: created, shut down, finalized by a clean-up, and only
// then deleted. A delete that comes too early is refused and leaves the interpreter usable, which
// the rest of the test depends on.
TEST_F(InterpreterTest, LifecycleAndListenerTable)
{
    // The refusal is checked through its error line, so error printing has to be on before the
    // early delete.
    ORXLog_printMask[ORX_LOG_INDEX_ERROR] = ORX_LOG_FORMAT_MASK_ALL;
    ASSERT_NE(makeInterpreter(), nullptr);
    EXPECT_EQ(interpreter->state, MIG_INTERPRETER_STATE_CREATED);
    MIGInterpreter_delete(interpreter, worker);
    EXPECT_TRUE(logtest::logged("precondition")) << "delete before finalization is refused";
    EXPECT_EQ(interpreter->state, MIG_INTERPRETER_STATE_CREATED);

    const MIGInterpreterListenerKey k = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    EXPECT_TRUE(listen(k, 1));
    EXPECT_TRUE(listen(k, 1)) << "the same row again succeeds";
    EXPECT_FALSE(listen(k, 2)) << "another storage for the same key fails";
    Recorder other;
    MIGInterpreterListenerStorage storage{};
    storage.octets[0] = 1;
    // The storage equals the registered one here and only the listener differs, so this shows that
    // the listener is compared as well.
    EXPECT_EQ(MIGInterpreter_assertListener(interpreter, &k, &other.listener, &storage, worker), 0);
    EXPECT_EQ(MIGInterpreter_assertListener(interpreter, &k, nullptr, &storage, worker), 0);

    // One message tells whether the refused registrations left a trace: a replaced row would show
    // another tag or reach the other recorder.
    parse(cat({header(), data(READER_OID, WRITER_OID)}));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].tag, 1) << "the first row stays";
    EXPECT_TRUE(other.seen.empty());

    EXPECT_EQ(MIGInterpreter_removeListener(interpreter, &k, worker), 1);
    EXPECT_EQ(MIGInterpreter_removeListener(interpreter, &k, worker), 0) << "absent key";
    parse(cat({header(), data(READER_OID, WRITER_OID)}));
    EXPECT_EQ(recorder.seen.size(), 1u);

    // Shutdown alone does not finalize. The state moves on only in the clean-up that follows, and
    // the finalized count shows that this is reported once.
    EXPECT_EQ(MIGInterpreter_shutdown(interpreter, worker), 1);
    EXPECT_EQ(interpreter->state, MIG_INTERPRETER_STATE_SHUT_DOWN);
    cleanup();
    EXPECT_EQ(interpreter->state, MIG_INTERPRETER_STATE_FINALIZED);
    EXPECT_EQ(finalized, 1);
    // Allowed now that the state is finalized. The pointer is cleared because it no longer refers
    // to a live object.
    MIGInterpreter_delete(interpreter, worker);
    interpreter = nullptr;
}

// Checks the starting values that other tests here build on, then the shortest body allowed per
// submessage id and protocol version.
TEST_F(InterpreterTest, PropertyDefaultsAndMinimumLengths)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    MIGInterpreterProperty p{};
    MIGInterpreter_getProperty(interpreter, &p);
    EXPECT_EQ(p.alignmentCheckEnabled, 1);
    EXPECT_EQ(p.logDiscoveryMismatch, 1);
    EXPECT_EQ(p.listenerBucketCount, 9);
    EXPECT_EQ(p.securityEnabled, 0);
    // Seconds of -1 mark that no checksum error has happened yet, which zero could not do because
    // it is a valid time.
    EXPECT_EQ(stats().lastChecksumErrorTime.sec, -1);

    MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
    ASSERT_NE(c, nullptr);
    // A context that has parsed nothing already names this participant as destination, so a
    // message without INFO_DST is taken as meant for it.
    EXPECT_TRUE(samePrefix(c->destinationGuidPrefix, RECEIVER));
    EXPECT_EQ(c->sourceVersion, 0x0205);
    struct Case {
        uint32_t id;
        // Major version in the high octet and minor in the low one, so 0x0205 is 2.5.
        uint16_t version;
        int32_t minimum;
    };
    // Lengths leave out the 4-octet submessage header. DATA needs 20: flags and inline QoS offset
    // (4), two entity ids (8) and the sequence number (8). HEARTBEAT grows from 24 to 28 with its
    // count field, so the same id has a different minimum under 1.0 and 2.1. INFO_TS carries no
    // writer and reader, and gets the largest int32_t so that no real length can meet it.
    const Case cases[] = {{MIG_RTPS_ACK, 0x0205, 8},
                          {MIG_RTPS_HEARTBEAT, 0x0100, 24},
                          {MIG_RTPS_HEARTBEAT, 0x0201, 28},
                          {MIG_RTPS_GAP, 0x0205, 16},
                          {MIG_RTPS_HEARTBEAT_FRAG, 0x0205, 20},
                          {MIG_RTPS_DATA, 0x0205, 20},
                          {MIG_RTPS_DATA_FRAG, 0x0205, 32},
                          {MIG_RTPS_DATA_BATCH, 0x0205, 36},
                          {MIG_RTPS_HEARTBEAT_BATCH, 0x0100, 40},
                          {MIG_RTPS_HEARTBEAT_SESSION, 0x0205, 44},
                          {MIG_RTPS_APP_ACK, 0x0205, 12},
                          {MIG_RTPS_DATA_FRAG_SESSION, 0x0205, 40},
                          {MIG_RTPS_INFO_TS, 0x0205, 0x7FFFFFFF}};
    for (const Case &k : cases) {
        // The look-up reads just the id and version from the context, so they are set by hand
        // without parsing a message.
        c->submessageId = k.id;
        c->sourceVersion = k.version;
        EXPECT_EQ(MIGInterpreter_getMinimumWriterReaderSubmessageLength(c), k.minimum) << std::hex << k.id;
    }
}

/* ---- Counted cases: one message (or buffer) each ------------------------------------ */

struct Counts {
    // The order matters, since the case table fills these by position. A message dropped part way
    // is left out of messages, and its cause is counted in one of the other fields.
    uint32_t messages, invalidLength, invalidHeader, unsupportedVersion, malformed, ignored;
    // Listener calls, which can be above zero while messages is 0: submessages ahead of the bad
    // one have already been handed over when the message is dropped.
    size_t dispatched;
};

struct CountCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    Bytes buffer;
    Counts expected;
};

// Lets GoogleTest print a failing case by its name instead of dumping the octets of the struct. It
// has to stay in the namespace of CountCase to be found.
std::ostream &operator<<(std::ostream &os, const CountCase &c) { return os << c.name; }

// A message whose header extension declares its length, cut or zero-filled to total octets. The
// RTPS header takes octets 0 to 19, the submessage header 20 to 23 and the length word 24 to 27. A
// total of 19 therefore cuts into the RTPS header, 27 cuts the last octet of the length, and 60
// leaves 32 zero octets after it.
Bytes withHeaderExtensionLength(uint32_t length, size_t total)
{
    Bytes b = header();
    // Flags 0x03 are little-endian (0x01) plus the bit saying that a message length follows
    // (0x02).
    gentest::putHeader(b, MIG_RTPS_HEADER_EXTENSION, 0x03, 4, true);
    gentest::put32(b, length, true);
    b.resize(total, 0);
    return b;
}

Bytes pad(uint16_t length)
{
    Bytes b;
    gentest::putHeader(b, MIG_RTPS_PAD, 1, length, true);
    // The resize adds the zero body after the 4 header octets, so the declared length and the real
    // one agree: pad(4) is 8 octets long.
    b.resize(4 + length, 0);
    return b;
}

// A submessage with a body of zeros under any id, known or not. It serves for ids that should be
// skipped and for bodies too short for their id.
Bytes raw(uint8_t id, uint16_t length, bool little = true)
{
    Bytes b;
    // The low flag bit and the octet order of the length field have to agree, or the parser would
    // read another length: 4 would become 1024.
    gentest::putHeader(b, id, little ? 1 : 0, length, little);
    b.resize(4 + length, 0);
    return b;
}

// Matches the row that CountTest registers. Placed behind the submessage under test, it shows
// through the dispatch count whether parsing went on past that submessage.
const Bytes DATA_OK = data(READER_OID, WRITER_OID);

// Three outcomes recur in the table. A submessage that breaks its bounds ends the message, so
// messages stays 0 and the DATA behind it is not reached. A bad inline QoS offset costs only its
// own DATA: malformed is 1, yet the message counts and the next DATA is dispatched. An unknown or
// foreign id is just ignored and the walk goes on.
std::vector<CountCase> countCases()
{
    using B = Bytes;
    // As an INFO_DST destination this addresses everyone, so it undoes an earlier INFO_DST that
    // named another participant.
    MIGRtpsGuidPrefix zero{0, 0, 0};
    // The inline QoS offset counts from the octet after its own field, 4 octets into the body: 16
    // lands on 20, the end of the fixed part, while 12 lands on 16, inside it. Offset 18 is not a
    // multiple of 4, and the alignment check drops the message without moving any of these
    // counters. A declared message length of 24 is refused as a length, but 25 is accepted and
    // then fails as a malformed header extension. With 27 octets the length word is incomplete, so
    // its 1000 is not used and the buffer is one message.
    return {
        {"EmptyBuffer", B{}, {0, 0, 0, 0, 0, 0, 0}},
        {"OneOctet", B{'R'}, {0, 1, 0, 0, 0, 0, 0}},
        {"NineteenOctets", withHeaderExtensionLength(0, 19), {0, 1, 0, 0, 0, 0, 0}},
        {"HeaderOnly", header(), {1, 0, 0, 0, 0, 0, 0}},
        {"MissingProtocol", header(2, 5, MIG_RTPS_VENDOR_OWN, LOCAL_PREFIX, "RTPQ"), {0, 0, 1, 0, 0, 0, 0}},
        {"Rtpx", cat({header(2, 5, MIG_RTPS_VENDOR_OWN, LOCAL_PREFIX, "RTPX"), DATA_OK}), {1, 0, 0, 0, 0, 0, 1}},
        {"Version2_0", cat({header(2, 0), DATA_OK}), {0, 0, 0, 1, 0, 0, 0}},
        {"Version3_1", cat({header(3, 1), DATA_OK}), {0, 0, 0, 1, 0, 0, 0}},
        {"Version2_1", cat({header(2, 1), DATA_OK}), {1, 0, 0, 0, 0, 0, 1}},
        {"Version2_255", cat({header(2, 255), DATA_OK}), {1, 0, 0, 0, 0, 0, 1}},
        {"Data19", cat({header(), data(READER_OID, WRITER_OID, true, 19), DATA_OK}), {0, 0, 0, 0, 1, 0, 0}},
        {"Data20", cat({header(), data(READER_OID, WRITER_OID, true, 20)}), {1, 0, 0, 0, 0, 0, 1}},
        {"DataBigEndian", cat({header(), data(READER_OID, WRITER_OID, false)}), {1, 0, 0, 0, 0, 0, 1}},
        {"InlineQosBelowFixedPart",
         cat({header(), data(READER_OID, WRITER_OID, true, -1, 12), DATA_OK}),
         {1, 0, 0, 0, 1, 0, 1}},
        {"InlineQosBeyondBody",
         cat({header(), data(READER_OID, WRITER_OID, true, -1, 28), DATA_OK}),
         {1, 0, 0, 0, 1, 0, 1}},
        {"InlineQosAtBodyEnd", cat({header(), data(READER_OID, WRITER_OID, true, -1, 24)}), {1, 0, 0, 0, 0, 0, 1}},
        {"InlineQosUnaligned",
         cat({header(), data(READER_OID, WRITER_OID, true, -1, 18), DATA_OK}),
         {0, 0, 0, 0, 0, 0, 0}},
        {"Heartbeat28", cat({header(2, 1), heartbeat(READER_OID, WRITER_OID, 28)}), {1, 0, 0, 0, 0, 0, 1}},
        {"HeartbeatVersion2_24", cat({header(2, 5), heartbeat(READER_OID, WRITER_OID, 24)}), {0, 0, 0, 0, 1, 0, 0}},
        {"LengthPastEnd", cat({header(), B{MIG_RTPS_DATA, 1, 200, 0}, B(20, 0)}), {0, 0, 0, 0, 1, 0, 0}},
        {"ZeroLengthRunsToEnd", cat({header(), data(READER_OID, WRITER_OID, true, 0)}), {1, 0, 0, 0, 0, 0, 1}},
        {"TwoOctetsLeft", cat({header(), DATA_OK, B{1, 1}}), {0, 0, 0, 0, 1, 0, 1}},
        {"SecondHeaderInside", cat({header(), DATA_OK, header(), DATA_OK}), {0, 0, 1, 0, 0, 0, 1}},
        {"HeaderExtensionAfterInfo",
         cat({header(), infoTs(1, 2), raw(MIG_RTPS_HEADER_EXTENSION, 0), DATA_OK}),
         {0, 0, 1, 0, 0, 0, 0}},
        {"PadCountedAndIgnored", cat({header(), pad(4), DATA_OK}), {1, 0, 0, 0, 0, 1, 1}},
        {"UnknownId", cat({header(), raw(0x05, 8), raw(0x40, 0x0)}), {1, 0, 0, 0, 0, 2, 0}},
        {"VendorIdFromOtherVendor",
         cat({header(2, 5, 0x0101), raw(MIG_RTPS_BINDING_PING, 4), DATA_OK}),
         {1, 0, 0, 0, 0, 1, 1}},
        {"VendorIdFromOwnVendor", cat({header(), raw(MIG_RTPS_BINDING_PING, 4), DATA_OK}), {1, 0, 0, 0, 0, 1, 1}},
        {"InfoTsInvalidateEmpty", cat({header(), B{MIG_RTPS_INFO_TS, 0x03, 0, 0}, DATA_OK}), {1, 0, 0, 0, 0, 0, 1}},
        {"InfoTsShort", cat({header(), B{MIG_RTPS_INFO_TS, 0x01, 4, 0, 0, 0, 0, 0}, DATA_OK}), {0, 0, 0, 0, 1, 0, 0}},
        {"InfoSrcVersion1", cat({header(), infoSrc(LOCAL_PREFIX, 1), DATA_OK}), {0, 0, 0, 1, 0, 0, 0}},
        {"InfoDstShort", cat({header(), raw(MIG_RTPS_INFO_DST, 8), DATA_OK}), {0, 0, 0, 0, 1, 0, 0}},
        {"InfoReplyShort", cat({header(), raw(MIG_RTPS_INFO_REPLY, 16)}), {0, 0, 0, 0, 1, 0, 0}},
        {"InfoDstElsewhere", cat({header(), infoDst({1, 2, 3}), DATA_OK}), {1, 0, 0, 0, 0, 0, 0}},
        {"InfoDstZeroIsHere", cat({header(), infoDst({1, 2, 3}), infoDst(zero), DATA_OK}), {1, 0, 0, 0, 0, 0, 1}},
        {"HeaderExtensionLength24", withHeaderExtensionLength(24, 60), {0, 1, 0, 0, 0, 0, 0}},
        {"HeaderExtensionLengthPastBuffer", withHeaderExtensionLength(61, 60), {0, 1, 0, 0, 0, 0, 0}},
        {"HeaderExtensionLength25", withHeaderExtensionLength(25, 25), {0, 0, 0, 0, 1, 0, 0}},
        {"TwentySevenOctetsOneMessage", withHeaderExtensionLength(1000, 27), {0, 0, 0, 0, 1, 0, 0}},
        {"HeaderExtensionParameterListFlagNoRoom",
         cat({header(), B{MIG_RTPS_HEADER_EXTENSION, 0x81, 0, 0}}),
         {0, 0, 0, 0, 1, 0, 0}},
        {"HeaderExtensionParameterPastEnd",
         cat({header(), B{MIG_RTPS_HEADER_EXTENSION, 0x81, 4, 0, 2, 0, 8, 0}, DATA_OK}),
         {0, 0, 0, 0, 1, 0, 0}},
        {"HeaderExtensionParametersToSentinel",
         cat({header(), B{MIG_RTPS_HEADER_EXTENSION, 0x81, 12, 0, 2, 0, 4, 0, 9, 9, 9, 9, 1, 0, 0, 0}, DATA_OK}),
         {1, 0, 0, 0, 0, 0, 1}},
        {"HeaderExtensionTimestampShort",
         cat({header(), B{MIG_RTPS_HEADER_EXTENSION, 0x05, 4, 0}, B(4, 0)}),
         {0, 0, 0, 0, 1, 0, 0}},
    };
}

// Each table entry gets its own fixture and interpreter, so the expected numbers are totals
// counted from zero.
class CountTest : public InterpreterFixture, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, CountersAndDispatch)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    // The row DATA_OK is addressed to. Without it the dispatch count would be 0 in all cases and
    // prove nothing.
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    parse(GetParam().buffer);
    // Statistics are read once, after the parse, so the checks below compare one consistent
    // snapshot.
    const MIGInterpreterStatistics s = stats();
    const Counts &e = GetParam().expected;
    EXPECT_EQ(s.messageCount, e.messages);
    EXPECT_EQ(s.invalidMessageLengthCount, e.invalidLength);
    EXPECT_EQ(s.invalidHeaderCount, e.invalidHeader);
    EXPECT_EQ(s.unsupportedVersionCount, e.unsupportedVersion);
    EXPECT_EQ(s.malformedSubmessageCount, e.malformed);
    EXPECT_EQ(s.ignoredSubmessageCount, e.ignored);
    EXPECT_EQ(recorder.seen.size(), e.dispatched);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountTest, ::testing::ValuesIn(countCases()),
                         [](const ::testing::TestParamInfo<CountCase> &i) { return std::string(i.param.name); });

// Separates the two kinds of counting: the per-id counters include submessages skipped because
// they are for another participant, while the ignored counter does not.
TEST_F(InterpreterTest, PerIdCountersIncludeSkippedAndVendorIds)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    // The order carries the test. PAD stands before the INFO_DST and is ignored; DATA, the secure
    // body and the vendor id stand after it and are skipped, so they appear only in the per-id
    // counters.
    parse(cat(
        {header(), pad(0), infoDst({1, 2, 3}), DATA_OK, raw(MIG_RTPS_SECURE_BODY, 4), raw(MIG_RTPS_BINDING_PING, 0)}));
    MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.submessageCount[MIG_RTPS_PAD], 1u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_INFO_DST], 1u);
    EXPECT_EQ(s.submessageCount[MIG_RTPS_DATA], 1u) << "counted although not for this participant";
    EXPECT_EQ(s.secureSubmessageCount[0], 1u);
    EXPECT_EQ(s.vendorSubmessageCount[2], 1u);
    EXPECT_EQ(s.ignoredSubmessageCount, 1u) << "PAD only: the rest were skipped as not for this participant";

    // The same id octet under another vendor id has no known meaning. The vendor counter stays at
    // 1 and the ignored counter goes from 1 to 2.
    parse(cat({header(2, 5, 0x0101), raw(MIG_RTPS_BINDING_PING, 0)}));
    s = stats();
    EXPECT_EQ(s.vendorSubmessageCount[2], 1u) << "another vendor's id is ignored, not counted per id";
    EXPECT_EQ(s.ignoredSubmessageCount, 2u);
}

/* ---- Dispatch ------------------------------------------------------------------------------- */

TEST_F(InterpreterTest, ZeroReaderReachesEveryReaderOfTheWriter)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID), 1));
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER2_OID), 2));
    // Same reader id under a different writer. A match on the reader alone would call this row too
    // and make the count 3.
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID + 0x100, READER_OID), 3));
    parse(cat({header(), heartbeat(0, WRITER_OID)}));
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].tag, 1);
    // The message names reader 0, so the concrete reader id has to come from the matching row.
    EXPECT_EQ(recorder.seen[0].localEntityId, READER_OID);
    EXPECT_EQ(recorder.seen[1].tag, 2);
    EXPECT_EQ(recorder.seen[1].localEntityId, READER2_OID);
    EXPECT_EQ(recorder.seen[1].body, recorder.seen[0].body) << "the second listener sees the submessage untouched";
    // A HEARTBEAT body of 28 octets less the two entity ids, 8 octets, which the listener gets
    // through the context and not in the body.
    EXPECT_EQ(recorder.seen[1].body.size(), 20u);

    recorder.seen.clear();
    // With a named reader the look-up uses the whole key, so only the row for that reader is
    // called.
    parse(cat({header(), heartbeat(READER2_OID, WRITER_OID)}));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].tag, 2);
}

// When no row has the exact source prefix, a fallback key is tried: all zeros at first, and
// another one once INFO_SRC has changed the source.
TEST_F(InterpreterTest, AnyParticipantRowsAndInfoSourceFallback)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    const MIGRtpsGuidPrefix any{0, 0, 0};
    ASSERT_TRUE(listen(key(any, WRITER_OID, READER_OID), 9));
    parse(cat({header(), DATA_OK}));
    ASSERT_EQ(recorder.seen.size(), 1u) << "a row for any participant serves an unknown one";
    EXPECT_EQ(recorder.seen[0].tag, 9);

    /* After INFO_SRC the fallback is the new prefix's first two words. */
    const MIGRtpsGuidPrefix relayed{0x44, 0x55, 0x66};
    // Host and application of the relayed prefix with the instance set to 0. The all-zero row with
    // tag 9 is still registered, so seeing 7 shows which fallback key was used.
    ASSERT_TRUE(listen(key({0x44, 0x55, 0}, WRITER_OID, READER_OID), 7));
    recorder.seen.clear();
    parse(cat({header(), infoSrc(relayed), DATA_OK}));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].tag, 7);
    EXPECT_TRUE(samePrefix(recorder.seen[0].source, relayed));
    // The version now comes from INFO_SRC. The message header said 2.5, so 0x0205 here would mean
    // the old value was kept.
    EXPECT_EQ(recorder.seen[0].version, 0x0204);
    EXPECT_EQ(recorder.seen[0].unicast[12], 0x0A);
    EXPECT_EQ(recorder.seen[0].unicast[15], 0x01);
}

// A destination matches when each of its words is either zero or equal to this participant's word,
// so zero acts as a wildcard word by word.
TEST_F(InterpreterTest, InfoDestinationDecidesWhatIsForThisParticipant)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    struct Case {
        MIGRtpsGuidPrefix destination;
        bool forMe;
    };
    // {0, appId, 0} passes because its one set word is equal. Adding 1 to that word fails, and so
    // does a full prefix that differs in the instance alone, which shows that all three words are
    // compared.
    const Case cases[] = {{RECEIVER, true},
                          {{0, 0, 0}, true},
                          {{0, RECEIVER.appId, 0}, true},
                          {{0, RECEIVER.appId + 1, 0}, false},
                          {{RECEIVER.hostId, RECEIVER.appId, RECEIVER.instanceId + 1}, false}};
    for (const Case &c : cases) {
        recorder.seen.clear();
        parse(cat({header(), infoDst(c.destination), DATA_OK}));
        EXPECT_EQ(recorder.seen.size(), c.forMe ? 1u : 0u) << c.destination.appId;
    }
    recorder.seen.clear();
    // INFO_DST holds until the next one. The first DATA falls under {1, 2, 3} and is skipped, the
    // second under this participant and is dispatched.
    parse(cat({header(), infoDst({1, 2, 3}), DATA_OK, infoDst(RECEIVER), DATA_OK}));
    EXPECT_EQ(recorder.seen.size(), 1u) << "only after INFO_DST names this participant again";
}

// Shows what carries over between two messages of one buffer: the timestamp and the recorded
// destination do, the decision that a message is for someone else does not.
TEST_F(InterpreterTest, TwoMessagesInOneBufferShareTheContext)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    Bytes first = header();
    gentest::putHeader(first, MIG_RTPS_HEADER_EXTENSION, 0x03, 4, true);
    // A placeholder: the length covers the submessages still to be appended, so it is written once
    // the size is known.
    gentest::put32(first, 0, true);
    gentest::putBytes(first, infoTs(1234, 0x8000));
    gentest::putBytes(first, infoDst({1, 2, 3}));
    const uint32_t firstLength = static_cast<uint32_t>(first.size());
    // Octet 24 is the low octet of the little-endian length word. One octet is enough, as the
    // message has 28 + 12 + 16 = 56 octets, and the other three stay zero.
    first[24] = static_cast<uint8_t>(firstLength);
    // The second message declares no length, so it takes the rest of the buffer.
    const Bytes buffer = cat({first, header(), DATA_OK});
    parse(buffer);
    const MIGInterpreterStatistics s = stats();
    EXPECT_EQ(s.messageCount, 2u);
    ASSERT_EQ(recorder.seen.size(), 1u) << "each message starts out for this participant";
    EXPECT_EQ(recorder.seen[0].timestamp.sec, 1234);
    EXPECT_EQ(recorder.seen[0].timestampValid, 1) << "the first message's INFO_TS carries over";
    EXPECT_EQ(recorder.seen[0].destination.appId, 2u) << "and so does its INFO_DST";
    EXPECT_EQ(recorder.seen[0].reception.sec, 77);
}

/* A receive thread finds its context once and resets it per buffer: what
 * one buffer's INFO submessages set must not reach the next buffer. */
TEST_F(InterpreterTest, ResetContextStartsEachBufferAfresh)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
    ASSERT_NE(c, nullptr);
    // Asking again on the same worker returns the same object, even with a different second
    // argument. That is why state can linger between buffers and a reset is needed.
    EXPECT_EQ(MIGInterpreter_getContext(interpreter, 0, worker), c) << "the worker keeps one context";
    auto parseWith = [&](const Bytes &b) {
        // Copying into 32-bit words puts the buffer on a 4-octet boundary, which the alignment
        // check, on by default, asks for. The extra word keeps the vector non-empty for an empty
        // input.
        std::vector<uint32_t> aligned((b.size() + 3) / 4 + 1);
        std::memcpy(aligned.data(), b.data(), b.size());
        const VRAKBuffer buffer = {static_cast<int32_t>(b.size()), reinterpret_cast<char *>(aligned.data())};
        // Has to come before the parse: parse itself carries over what earlier messages left in
        // the context.
        MIGInterpreter_resetContext(c);
        MIGInterpreter_parse(interpreter, c, &buffer, &reception, nullptr, worker);
    };
    // INFO_DST stands last on purpose. It does not affect the DATA before it, but leaves a foreign
    // destination in the context for the reset to clear.
    parseWith(cat({header(), infoTs(1234, 0x8000), DATA_OK, infoDst({1, 2, 3})}));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].timestampValid, 1);
    parseWith(cat({header(), DATA_OK}));
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_TRUE(samePrefix(recorder.seen[1].destination, RECEIVER)) << "the destination is this participant again";
    EXPECT_EQ(recorder.seen[1].timestampValid, 0) << "no timestamp carried over";
    EXPECT_EQ(recorder.seen[1].timestamp.sec, 0);
}

// Checks how the wire's two unsigned 32-bit words become a time with 64-bit seconds, including the
// two reserved values.
TEST_F(InterpreterTest, TimeRuleForInfoTimestamp)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    struct Case {
        uint32_t seconds, fraction;
        // Wide enough to keep -1 apart from 4294967295, which would be the same bits in 32.
        int64_t sec;
        uint32_t frac;
    };
    // All ones in both words is the invalid time and becomes -1. A fraction one lower is the
    // infinite time and gets the fraction 0xFFFFFFFF. Other values pass unchanged: 0x80000000
    // stays the positive 2147483648, and seconds of all ones with fraction 0 are not treated as
    // special.
    const Case cases[] = {{0xFFFFFFFFu, 0xFFFFFFFFu, -1, 0xFFFFFFFFu},
                          {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFF, 0xFFFFFFFFu},
                          {0x80000000u, 7, 0x80000000LL, 7},
                          {0xFFFFFFFFu, 0, 0xFFFFFFFF, 0}};
    for (const Case &c : cases) {
        recorder.seen.clear();
        parse(cat({header(), infoTs(c.seconds, c.fraction), DATA_OK}));
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].timestamp.sec, c.sec);
        EXPECT_EQ(recorder.seen[0].timestamp.frac, c.frac);
    }
}

// No row is registered, so the warning comes from the interpreter's own look at the ids and not
// from a listener. It relies on logDiscoveryMismatch being 1 by default.
TEST_F(InterpreterTest, DiscoveryMismatchWarning)
{
    ORXLog_printMask[ORX_LOG_INDEX_WARNING] = ORX_LOG_FORMAT_MASK_ALL;
    // The print mask alone is not enough: the module's instrumentation and submodule masks are set
    // as well so that the warning gets through.
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    MIGLog_g_submoduleMask = 0xFFFFFFFFu;
    ASSERT_NE(makeInterpreter(), nullptr);
    parse(cat({header(), data(0, 0x00010082u)}));
    EXPECT_TRUE(logtest::logged("SPDP participant received message from SPDP2 participant"));
}

// Stands in for the method that reports a worker's log categories. It claims bit 0 whatever it is
// given, so a category mask of 0x1 meets it and 0x2 does not.
uint32_t inCategoryOne(const void *) { return 0x1u; }

/* The debug line naming each received submessage: one per submessage when
 * the module's masks ask for the interpreter's debug lines, or when the
 * parsing worker's categories meet the debug level's category mask; none
 * otherwise. The masks are read per message, so a change between two
 * messages shows in the second. */
TEST_F(InterpreterTest, DebugLinePerSubmessageFollowsTheMasksOfEachMessage)
{
    ORXLog_printMask[ORX_LOG_INDEX_DEBUG] = ORX_LOG_FORMAT_MASK_ALL;
    ASSERT_NE(makeInterpreter(), nullptr);
    ASSERT_TRUE(listen(key(LOCAL_PREFIX, WRITER_OID, READER_OID)));
    const Bytes message = cat({header(), infoTs(1, 2), DATA_OK});
    struct Case {
        const char *what;
        uint32_t instrumentation, submodules, debugCategories;
        ORXLogWorkerCategoriesMethod workerCategories;
        // Two when lines are on, one for INFO_TS and one for DATA; the RTPS header does not get a
        // line of its own.
        size_t lines;
    };
    const uint32_t on = ORX_LOG_BIT_DEBUG | ORX_LOG_BIT_WARNING;
    // Rows that turn the lines on and off alternate on one interpreter and one context, so a mask
    // remembered from an earlier message would give the wrong count in a later row.
    const Case cases[] = {
        {"module masks on", on, MIG_SUBMODULE_MASK_INTERPRETER, 0, nullptr, 2},
        {"other submodules only", on, ~MIG_SUBMODULE_MASK_INTERPRETER, 0, nullptr, 0},
        {"debug level off", ORX_LOG_BIT_WARNING, 0xFFFFFFFFu, 0, nullptr, 0},
        {"worker in the debug category", ORX_LOG_BIT_WARNING, 0xFFFFFFFFu, 0x1u, inCategoryOne, 2},
        {"debug category without the worker's", ORX_LOG_BIT_WARNING, 0xFFFFFFFFu, 0x2u, inCategoryOne, 0},
        {"module masks on again", on, 0xFFFFFFFFu, 0, nullptr, 2},
    };
    for (const Case &c : cases) {
        MIGLog_g_instrumentationMask = c.instrumentation;
        MIGLog_g_submoduleMask = c.submodules;
        // Indexed by the level's bit, unlike ORXLog_printMask above, which is indexed by the
        // level's index.
        ORXLog_g_categoryMask[ORX_LOG_BIT_DEBUG] = c.debugCategories;
        ORXLog_g_workerCategoriesMethod = c.workerCategories;
        // Without fresh limiters and an empty capture, lines from earlier rows could use up the
        // allowance or be counted again here.
        logtest::resetRateLimiters();
        logtest::clearCaptured();
        recorder.seen.clear();
        parse(message);
        size_t lines = 0;
        for (const logtest::Captured &line : logtest::captured()) {
            // Compares the message id, so other lines captured during the parse do not disturb the
            // count.
            if (line.messageId == MIG_LOG_INTERPRETER_RECEIVED_sXX->id) ++lines;
        }
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(recorder.seen.size(), 1u) << c.what << ": the line changes nothing else";
    }
}

// Complements the HeaderExtensionAfterInfo count case, which has the same layout, by checking the
// text of the warning.
TEST_F(InterpreterTest, HeaderExtensionInAWrongPlaceIsNamedInTheWarning)
{
    ORXLog_printMask[ORX_LOG_INDEX_WARNING] = ORX_LOG_FORMAT_MASK_ALL;
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    MIGLog_g_submoduleMask = 0xFFFFFFFFu;
    ASSERT_NE(makeInterpreter(), nullptr);
    parse(cat({header(), infoTs(1, 2), raw(MIG_RTPS_HEADER_EXTENSION, 0), DATA_OK}));
    EXPECT_TRUE(logtest::logged("Received a message with a Header Extension (HE) submessage in a wrong place. The RTPS "
                                "standard requires RTPS HE to be the first submessage, immediately following "
                                "the RTPS Header.Dropping the entire message from remote DP (GUID: 0x"));
    // The DATA behind the misplaced submessage has a matching form but is never reached, as the
    // rest of the message is dropped.
    EXPECT_TRUE(recorder.seen.empty());
}

/* A peer repeating what draws a warning cannot flood the log: the lines
 * about what peers send share the malformed-input limit (a few per second),
 * and the first line after refused ones says how many were left out. */
TEST_F(InterpreterTest, WarningsAboutPeerInputAreRateLimited)
{
    ORXLog_printMask[ORX_LOG_INDEX_WARNING] = ORX_LOG_FORMAT_MASK_ALL;
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    MIGLog_g_submoduleMask = 0xFFFFFFFFu;
    ASSERT_NE(makeInterpreter(), nullptr);
    const auto message = cat({header(), data(0, 0x00010082u)});
    for (int i = 0; i < 500; ++i) {
        parse(message);
    }
    size_t lines = 0;
    for (const logtest::Captured &c : logtest::captured()) {
        // Only this warning's text is counted, so a line reporting how many were left out does not
        // add to the number.
        if (c.line.find("SPDP participant received message from SPDP2 participant") != std::string::npos) {
            ++lines;
        }
    }
    // Rules out a limiter that swallows everything, which the upper bound alone would accept.
    EXPECT_GE(lines, 1u);
    /* At most the limit's burst per one-second window; 500 parses span
     * few windows even on a slow machine. */
    EXPECT_LT(lines, 500u / 4);
}

/* A receive thread's context keeps the row its last whole-key look-up
 * found: each step below changes the table between two messages from the
 * same writer to the same reader, and the next message must reach what the
 * table holds then, never a row that has left it. */
TEST_F(InterpreterTest, ARowFoundEarlierServesOnlyWhileTheTableStillHoldsIt)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    const MIGInterpreterListenerKey exact = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    // Differs from the exact key in the writer only. Adding or removing it changes the table
    // without touching the row in use.
    const MIGInterpreterListenerKey other = key(LOCAL_PREFIX, WRITER_OID + 0x100, READER_OID);
    const MIGInterpreterListenerKey any = key({0, 0, 0}, WRITER_OID, READER_OID);
    enum Change { NONE, ADD_EXACT, REMOVE_EXACT, ADD_OTHER, REMOVE_OTHER, ADD_ANY, REMOVE_ANY };
    struct Step {
        const char *what;
        Change change;
        // Read only by the steps that add a row. A new value for the same key tells a fresh row
        // from a stale one.
        uint8_t tag;
        int expected; /* tag seen, -1: no call */
    };
    // Each step starts from the table the one before it left, so they cannot be reordered. After
    // the exact row with tag 1 is removed and added again with tag 2, a kept row would still
    // answer 1. After the fallback answered 9, adding the exact row with tag 3 must give 3, which
    // fails if the fallback answer had been kept for the key.
    const Step steps[] = {
        {"first look-up", ADD_EXACT, 1, 1},
        {"same key again", NONE, 0, 1},
        {"another row added", ADD_OTHER, 5, 1},
        {"another row removed", REMOVE_OTHER, 0, 1},
        {"the row removed", REMOVE_EXACT, 0, -1},
        {"a new row under the same key", ADD_EXACT, 2, 2},
        {"a row for any participant added: the exact one still answers", ADD_ANY, 9, 2},
        {"now only the fallback row", REMOVE_EXACT, 0, 9},
        {"the fallback answer is not kept", ADD_EXACT, 3, 3},
        {"the fallback row removed", REMOVE_ANY, 0, 3},
        {"and then the exact one", REMOVE_EXACT, 0, -1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.change) {
        case NONE: break;
        case ADD_EXACT: ASSERT_TRUE(listen(exact, step.tag)); break;
        case REMOVE_EXACT: ASSERT_EQ(MIGInterpreter_removeListener(interpreter, &exact, worker), 1); break;
        case ADD_OTHER: ASSERT_TRUE(listen(other, step.tag)); break;
        case REMOVE_OTHER: ASSERT_EQ(MIGInterpreter_removeListener(interpreter, &other, worker), 1); break;
        case ADD_ANY: ASSERT_TRUE(listen(any, step.tag)); break;
        case REMOVE_ANY: ASSERT_EQ(MIGInterpreter_removeListener(interpreter, &any, worker), 1); break;
        }
        // Frees rows removed by this step before the next message, so a context still holding one
        // would be reading released memory, not just an old row.
        cleanup();
        recorder.seen.clear();
        parse(cat({header(), DATA_OK}));
        if (step.expected < 0) {
            EXPECT_TRUE(recorder.seen.empty());
        } else {
            ASSERT_EQ(recorder.seen.size(), 1u);
            EXPECT_EQ(recorder.seen[0].tag, step.expected);
        }
    }
}

/* A DATA that names no reader goes to every row of its writer; a receive
 * thread's context keeps the range's row when it was the only one. Each
 * step changes the table between two such messages from the same writer,
 * and the next one must reach exactly the rows the table holds then: a row
 * that joined the range, or left it, is never missed or called. */
TEST_F(InterpreterTest, ARangeFoundEarlierServesOnlyWhileTheTableStillHoldsItAlone)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    const MIGInterpreterListenerKey first = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    const MIGInterpreterListenerKey second = key(LOCAL_PREFIX, WRITER_OID, READER2_OID);
    const MIGInterpreterListenerKey other = key(LOCAL_PREFIX, WRITER_OID + 0x100, READER_OID);
    const MIGInterpreterListenerKey any = key({0, 0, 0}, WRITER_OID, READER_OID);
    struct Step {
        const char *what;
        // Null means the table stays as it is and the same message is sent again, which exercises
        // the kept range.
        const MIGInterpreterListenerKey *key;
        bool add;
        uint8_t tag;
        std::vector<int> expected; /* tags seen, in order */
    };
    // Calls follow key order, not the order of registration: the first reader comes back after the
    // second and still gives {3, 2}. The fallback row answers 9 only while the source has no row
    // of its own; once tag 4 is added the result is {4}, not both. Going from {1} to {1, 2}
    // catches a kept single row that hides a newcomer.
    const Step steps[] = {
        {"first look-up", &first, true, 1, {1}},
        {"the same range again", nullptr, false, 0, {1}},
        {"a second reader of the writer joins", &second, true, 2, {1, 2}},
        {"both again", nullptr, false, 0, {1, 2}},
        {"the first reader leaves", &first, false, 0, {2}},
        {"the one left again", nullptr, false, 0, {2}},
        {"another writer's row added", &other, true, 5, {2}},
        {"the first reader comes back", &first, true, 3, {3, 2}},
        {"and the second leaves", &second, false, 0, {3}},
        {"the last row removed", &first, false, 0, {}},
        {"only a row for any participant: not kept", &any, true, 9, {9}},
        {"a row under the source comes back", &first, true, 4, {4}},
        {"the fallback row removed", &any, false, 0, {4}},
        {"and then the source's", &first, false, 0, {}},
    };
    const Bytes toAll = cat({header(), data(0, WRITER_OID)});
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.key != nullptr && step.add) {
            ASSERT_TRUE(listen(*step.key, step.tag));
        } else if (step.key != nullptr) {
            ASSERT_EQ(MIGInterpreter_removeListener(interpreter, step.key, worker), 1);
        }
        cleanup();
        recorder.seen.clear();
        parse(toAll);
        std::vector<int> tags;
        for (const auto &seen : recorder.seen) tags.push_back(seen.tag);
        // Comparing the whole list checks the number of calls, their targets and their order at
        // once.
        EXPECT_EQ(tags, step.expected);
    }
}

/* The storages handed back (their first octet), by release. */
std::vector<uint8_t> g_released;

// The callback gets no user pointer, so it reports through a global. The first octet is enough,
// since the test puts its tag there.
void recordRelease(MIGInterpreter *, const MIGInterpreterListenerStorage *storage, VRAKWorker *) noexcept
{
    g_released.push_back(storage->octets[0]);
}

/* A storage handed to assertListenerWithRelease comes back exactly once:
 * at once when no row took it, else when the table frees the row (after its
 * removal and a clean-up, or with the table at shutdown), never while the
 * row can still be read. */
TEST_F(InterpreterTest, EveryStorageIsReleasedOnceWhenNoRowKeepsIt)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    // The list is a global and would otherwise keep entries from an earlier run in the same
    // process.
    g_released.clear();
    const MIGInterpreterListenerKey a = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    const MIGInterpreterListenerKey b = key(LOCAL_PREFIX, WRITER_OID + 0x100, READER_OID);
    auto listenWithRelease = [&](const MIGInterpreterListenerKey &k, uint8_t tag, MIGInterpreterListener *l) {
        // This local is gone when the lambda returns, yet its tag is expected back steps later, so
        // the interpreter has to work from its own copy.
        MIGInterpreterListenerStorage storage{};
        storage.octets[0] = tag;
        return MIGInterpreter_assertListenerWithRelease(interpreter, &k, l, &storage, recordRelease, worker);
    };
    enum Change { ADD_A, ADD_B, REMOVE_A, NULL_LISTENER, CLEANUP, SHUTDOWN };
    struct Step {
        const char *what;
        Change change;
        uint8_t tag;
        int32_t result;
        // Cumulative, so a storage released too early, twice or not at all fails at the step where
        // it happens.
        std::vector<uint8_t> released; /* all so far */
    };
    // Tag 1 comes back twice because it was offered twice: the duplicate at once, the row's own
    // copy when the clean-up frees the row. The null listener is tried on key b before b has a
    // row, so the later ADD_B with tag 4 also shows that a refused registration leaves the key
    // free.
    const Step steps[] = {
        {"a row takes its storage", ADD_A, 1, 1, {}},
        {"an equal row: the offered copy comes back", ADD_A, 1, 1, {1}},
        {"another row under the key: refused, back at once", ADD_A, 2, 0, {1, 2}},
        {"a refused registration comes back too", NULL_LISTENER, 3, 0, {1, 2, 3}},
        {"a second row", ADD_B, 4, 1, {1, 2, 3}},
        {"a removed row waits for the clean-up", REMOVE_A, 0, 1, {1, 2, 3}},
        {"the clean-up frees it", CLEANUP, 0, 1, {1, 2, 3, 1}},
        {"the table takes the last row with it", SHUTDOWN, 0, 1, {1, 2, 3, 1, 4}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Stays 1 for the clean-up step, which has no result of its own to compare.
        int32_t result = 1;
        switch (step.change) {
        case ADD_A: result = listenWithRelease(a, step.tag, &recorder.listener); break;
        case ADD_B: result = listenWithRelease(b, step.tag, &recorder.listener); break;
        case REMOVE_A: result = MIGInterpreter_removeListener(interpreter, &a, worker); break;
        case NULL_LISTENER: result = listenWithRelease(b, step.tag, nullptr); break;
        case CLEANUP: cleanup(); break;
        case SHUTDOWN:
            result = MIGInterpreter_shutdown(interpreter, worker);
            // Shutdown needs this clean-up to finish: it brings the interpreter to the finalized
            // state that is checked after the loop.
            cleanup();
            break;
        }
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(g_released, step.released);
        // Uses the new row while it is registered, to show that its storage is intact and not
        // merely released with the right tag later.
        if (step.change == ADD_B) {
            recorder.seen.clear();
            parse(cat({header(), data(READER_OID, WRITER_OID + 0x100)}));
            ASSERT_EQ(recorder.seen.size(), 1u);
            EXPECT_EQ(recorder.seen[0].tag, 4) << "the row's storage is read as registered";
        }
    }
    EXPECT_EQ(interpreter->state, MIG_INTERPRETER_STATE_FINALIZED);
    MIGInterpreter_delete(interpreter, worker);
    interpreter = nullptr;
}

/* Listeners that act on the interpreter from inside their call: one removes
 * its own row (its owner may free it right after), one parses another
 * buffer on the same worker. */
struct Reentrant {
    // Both callbacks cast the listener pointer back to Reentrant, so this member has to stay at
    // offset 0.
    MIGInterpreterListener listener; /* first member */
    MIGInterpreter *interpreter;
    VRAKWorker *worker;
    MIGInterpreterListenerKey own;
    // Shared between listeners, so that the order of calls across several of them can be checked.
    std::vector<uint32_t> *calls;
    const Bytes *nested; /* parsed from inside the call, once */

    // Records the call first and then takes its own row out of the table, while the parse that
    // found the row is still under way.
    static int32_t removeSelf(MIGInterpreterListener *l, MIGInterpreterContext *c, const ORXNtpTime *,
                              const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
    {
        Reentrant *self = reinterpret_cast<Reentrant *>(l);
        self->calls->push_back(c->writerId);
        MIGInterpreter_removeListener(self->interpreter, &self->own, self->worker);
        return 1;
    }

    // Runs a complete parse inside the call of another one, on the same worker, and returns to the
    // outer walk.
    static int32_t parseNested(MIGInterpreterListener *l, MIGInterpreterContext *c, const ORXNtpTime *reception,
                               const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *) noexcept
    {
        Reentrant *self = reinterpret_cast<Reentrant *>(l);
        self->calls->push_back(c->writerId);
        const Bytes *nested = self->nested;
        if (nested == nullptr) return 1;
        // Cleared before the inner parse, so the buffer is parsed once even if this listener is
        // called again, by the inner message or by a later DATA of the outer one.
        self->nested = nullptr;
        std::vector<uint32_t> aligned(nested->size() / 4 + 1);
        std::memcpy(aligned.data(), nested->data(), nested->size());
        const VRAKBuffer buffer = {static_cast<int32_t>(nested->size()), reinterpret_cast<char *>(aligned.data())};
        // Asks for the context again rather than using c, as any caller starting a parse on this
        // worker would.
        MIGInterpreterContext *inner = MIGInterpreter_getContext(self->interpreter, 0, self->worker);
        MIGInterpreter_parse(self->interpreter, inner, &buffer, reception, nullptr, self->worker);
        return 1;
    }
};

TEST_F(InterpreterTest, AListenerThatRemovesItselfIsNotCalledAgainForTheSameMessage)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    std::vector<uint32_t> calls;
    const MIGInterpreterListenerKey own = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    // Copies the interpreter pointer, so it has to be built after makeInterpreter.
    Reentrant remover{{Reentrant::removeSelf}, interpreter, worker, own, &calls, nullptr};
    const MIGInterpreterListenerStorage storage{};
    ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &own, &remover.listener, &storage, worker), 1);
    parse(cat({header(), DATA_OK}));
    ASSERT_EQ(calls.size(), 1u);
    parse(cat({header(), DATA_OK}));
    ASSERT_EQ(calls.size(), 1u) << "removed by its own call";
    /* The first DATA finds the row (it becomes the context's last row) and
     * its call removes it; the two after must not be handed to it. */
    calls.clear();
    // Succeeds as a new registration, because the row removed itself earlier and the key is free
    // again.
    ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &own, &remover.listener, &storage, worker), 1);
    // Three DATA in one message, so no new parse comes between the removal and the next look-up.
    // Three calls would mean that the context went on using its last row.
    parse(cat({header(), DATA_OK, DATA_OK, DATA_OK}));
    EXPECT_EQ(calls.size(), 1u) << "the row left the table during the first call";
}

TEST_F(InterpreterTest, AParseNestedInAListenerCallOnTheSameWorkerWorks)
{
    ASSERT_NE(makeInterpreter(), nullptr);
    std::vector<uint32_t> calls;
    const Bytes inner = cat({header(), data(READER_OID, WRITER_OID + 0x100)});
    const MIGInterpreterListenerKey outerKey = key(LOCAL_PREFIX, WRITER_OID, READER_OID);
    const MIGInterpreterListenerKey innerKey = key(LOCAL_PREFIX, WRITER_OID + 0x100, READER_OID);
    // Only this listener has a buffer to parse. The one below gets null and just records its call,
    // which ends the nesting at one level.
    Reentrant outer{{Reentrant::parseNested}, interpreter, worker, outerKey, &calls, &inner};
    Reentrant nested{{Reentrant::parseNested}, interpreter, worker, innerKey, &calls, nullptr};
    const MIGInterpreterListenerStorage storage{};
    ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &outerKey, &outer.listener, &storage, worker), 1);
    ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &innerKey, &nested.listener, &storage, worker), 1);
    // The second round repeats everything with a worker whose contexts have been through a nested
    // parse, so state left behind by the first would show.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        calls.clear();
        // The callback set this to null in the round before, so it has to be armed again.
        outer.nested = &inner;
        parse(cat({header(), DATA_OK, DATA_OK}));
        // The first outer DATA records its writer, then its nested parse records WRITER_OID +
        // 0x100, and the second outer DATA records the outer writer again without nesting.
        EXPECT_EQ(calls, (std::vector<uint32_t>{WRITER_OID, WRITER_OID + 0x100, WRITER_OID}))
            << "the inner message in the middle of the outer one, whose walk goes on";
    }
}

} // namespace
