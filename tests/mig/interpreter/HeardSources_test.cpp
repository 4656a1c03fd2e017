/* The interpreter's record of the (source prefix, source address) pairs it
 * parsed messages from, and the check of a count against the source it came
 * from. */
#include <gtest/gtest.h>

#include <string.h>

#include "InterpreterTestSupport.h"
#include "support/ParamName.h"
#include "transport/common/Transport.h"

namespace {

using namespace interptest;

const MIGRtpsGuidPrefix PEER = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
const MIGRtpsGuidPrefix OTHER = {0x01020304u, 0x05060708u, 0x090A0B0Du};

struct Address {
    uint8_t octets[16];
};

Address ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    Address x{};
    x.octets[12] = a;
    x.octets[13] = b;
    x.octets[14] = c;
    x.octets[15] = d;
    return x;
}

class HeardSourcesTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        ASSERT_NE(makeInterpreter(), nullptr);
    }
    /* One message of prefix as a datagram from `from` (null: a transport
     * that reports no source). Returns the context's view of the source. */
    MIGInterpreterContext *parseFrom(const MIGRtpsGuidPrefix &prefix, const Address *from,
                                     int32_t classId = ZEPH_TRANSPORT_CLASSID_UDPv4)
    {
        const Bytes b = cat({header(2, 5, MIG_RTPS_VENDOR_OWN, prefix), infoTs(1, 0)});
        std::vector<uint32_t> aligned((b.size() + 3) / 4 + 1);
        memcpy(aligned.data(), b.data(), b.size());
        MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
        EXPECT_NE(c, nullptr);
        ZEPH_Transport_CaptureInfo info;
        memset(&info, 0, sizeof info);
        if (from != nullptr) memcpy(info.source_address.network_ordered_value, from->octets, 16);
        info.transport_classid = classId;
        const VRAKBuffer buffer = {(int32_t)b.size(), reinterpret_cast<char *>(aligned.data())};
        MIGInterpreter_parse(interpreter, c, &buffer, &reception, from != nullptr ? &info : nullptr, worker);
        return c;
    }
    bool heard(const MIGRtpsGuidPrefix &prefix, const Address &a)
    {
        return MIGInterpreter_isSourceHeard(interpreter, &prefix, a.octets) == 1;
    }
};

TEST_F(HeardSourcesTest, AMessageMakesItsPrefixHeardFromItsSourceAlone)
{
    const Address here = ipv4(127, 0, 0, 1);
    const Address elsewhere = ipv4(127, 0, 0, 2);
    EXPECT_FALSE(heard(PEER, here));
    EXPECT_EQ(0, MIGInterpreter_isSourceHeard(interpreter, &PEER, nullptr));

    MIGInterpreterContext *c = parseFrom(PEER, &here);
    EXPECT_EQ(1, c->sourceAddressKnown);
    EXPECT_EQ(0, memcmp(c->sourceAddress, here.octets, 16));
    EXPECT_TRUE(heard(PEER, here));
    EXPECT_EQ(1, MIGInterpreter_isSourceHeard(interpreter, &PEER, nullptr)) << "heard from some address";
    EXPECT_FALSE(heard(PEER, elsewhere));
    EXPECT_FALSE(heard(OTHER, here)) << "another prefix from the same address";
}

TEST_F(HeardSourcesTest, AMessageWithoutASourceNotesNothing)
{
    const Address here = ipv4(127, 0, 0, 1);
    parseFrom(PEER, &here);
    MIGInterpreterContext *c = parseFrom(OTHER, nullptr);
    EXPECT_EQ(0, c->sourceAddressKnown) << "the previous datagram's source is not kept";
    EXPECT_EQ(0, MIGInterpreter_isSourceHeard(interpreter, &OTHER, nullptr));
    const Address zero{};
    parseFrom(OTHER, &zero);
    EXPECT_EQ(0, MIGInterpreter_isSourceHeard(interpreter, &OTHER, nullptr)) << "an all-zero source is unknown";
}

/* Shared memory reports a process as the source: it counts for the counts'
 * check, but no UDP locator is heard from it. */
TEST_F(HeardSourcesTest, ASharedMemorySourceIsKnownButNotHeard)
{
    const Address process = ipv4(0, 0, 0x12, 0x34);
    MIGInterpreterContext *c = parseFrom(PEER, &process, ZEPH_TRANSPORT_CLASSID_SHMEM);
    EXPECT_EQ(1, c->sourceAddressKnown);
    EXPECT_EQ(0, MIGInterpreter_isSourceHeard(interpreter, &PEER, nullptr));
    parseFrom(PEER, &process, ZEPH_TRANSPORT_CLASSID_UDPv6);
    EXPECT_TRUE(heard(PEER, process));
}

/* A flood of made-up prefixes costs the table nothing but forgotten pairs,
 * and a pair's next message notes it again. */
TEST_F(HeardSourcesTest, AFloodOfPrefixesIsBoundedAndAPairIsNotedAgain)
{
    const Address here = ipv4(127, 0, 0, 1);
    parseFrom(PEER, &here);
    for (uint32_t i = 0; i < 4 * MIG_INTERPRETER_HEARD_SOURCE_SLOTS; ++i) {
        const MIGRtpsGuidPrefix fake = {0xFA000000u | i, 1, 2};
        MIGInterpreter_noteHeardSource(interpreter, &fake, ipv4(10, 0, (uint8_t)(i >> 8), (uint8_t)i).octets);
    }
    parseFrom(PEER, &here);
    EXPECT_TRUE(heard(PEER, here));
}

/* Counts: {source known, source, last, count} and whether it is taken. */
struct HeardCountCase {
    const char *name;
    bool pinned;         /* the endpoint has a source (127.0.0.1) */
    uint8_t sourceOctet; /* 127.0.0.x; 0: the transport reported none */
    uint32_t last, count;
    bool taken;
};

const HeardCountCase kCountCases[] = {
    {"FirstCountFromAnywhere", false, 2, 5, 0x7FFFFFFFu, true},
    {"SmallStepFromAnotherAddress", true, 2, 5, 6, true},
    {"FarAheadFromTheEndpointsAddress", true, 1, 5, 0x00100005u, true},
    {"FarAheadFromAnotherAddress", true, 2, 5, 0x00100005u, false},
    {"FarAheadAcrossTheWrap", true, 2, 0xFFFFFFF0u, 0x00100000u, false},
    {"HalfTheRangeAheadIsBehind", true, 2, 5, 0x80000005u, true},
    {"FarAheadWithoutASource", true, 0, 5, 0x00100005u, true},
};

/* An endpoint's source: 127.0.0.1 when pinned, else none yet. */
MIGInterpreterCountSource sourceOf(bool pinned)
{
    MIGInterpreterCountSource source{};
    if (pinned) {
        source.known = 1;
        source.address[12] = 127;
        source.address[15] = 1;
    }
    return source;
}

/* A message from 127.0.0.x; x 0: the transport reported no source. */
MIGInterpreterContext contextFrom(uint8_t sourceOctet)
{
    MIGInterpreterContext context{};
    if (sourceOctet != 0) {
        context.sourceAddressKnown = 1;
        context.sourceAddress[12] = 127;
        context.sourceAddress[15] = sourceOctet;
    }
    return context;
}

/* The endpoint's address after an admission: unchanged when it had one
 * (or the message had none), else the message's. */
void expectSourceAfter(const MIGInterpreterCountSource &before, const MIGInterpreterCountSource &after, bool pinned,
                       uint8_t sourceOctet)
{
    if (pinned || sourceOctet == 0) {
        EXPECT_EQ(0, memcmp(&before, &after, sizeof after)) << "the endpoint's address stays";
    } else {
        EXPECT_EQ(1, after.known) << "the first count's address becomes the endpoint's";
        EXPECT_EQ(sourceOctet, after.address[15]);
    }
}

class AdmitCount : public ::testing::TestWithParam<HeardCountCase> {};

TEST_P(AdmitCount, FarJumpsOnlyFromTheEndpointsAddress)
{
    const HeardCountCase &c = GetParam();
    MIGInterpreterCountSource source = sourceOf(c.pinned);
    const MIGInterpreterContext context = contextFrom(c.sourceOctet);
    const MIGInterpreterCountSource before = source;
    EXPECT_EQ(c.taken ? 1 : 0, MIGInterpreter_admitCount(&source, &context, c.last, c.count));
    expectSourceAfter(before, source, c.pinned, c.sourceOctet);
}

INSTANTIATE_TEST_SUITE_P(Counts, AdmitCount, ::testing::ValuesIn(kCountCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

/* Sequence numbers (64-bit images): as counts, with the jump limit of
 * sequence numbers. */
struct SequenceCase {
    const char *name;
    bool pinned;
    uint8_t sourceOctet;
    uint64_t last, sn;
    bool taken;
};

const SequenceCase kSequenceCases[] = {
    {"FirstNumberFromAnywhere", false, 2, 0, UINT64_C(5000000), true},
    {"NextNumberFromAnotherAddress", true, 2, 7, 8, true},
    {"JumpAtTheLimitFromAnotherAddress", true, 2, 7, 7 + MIG_INTERPRETER_SEQUENCE_JUMP_MAX, true},
    {"JumpBeyondTheLimitFromAnotherAddress", true, 2, 7, 8 + MIG_INTERPRETER_SEQUENCE_JUMP_MAX, false},
    {"FarAheadFromTheWritersAddress", true, 1, 7, UINT64_C(1000007), true},
    {"FarAheadAboveThirtyTwoBits", true, 2, UINT64_C(0xFFFFFFFF), UINT64_C(0x100000000) << 8, false},
    {"FarAheadWithoutASource", true, 0, 7, UINT64_C(1000007), true},
};

class AdmitSequenceNumber : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(AdmitSequenceNumber, FarJumpsOnlyFromTheWritersAddress)
{
    const SequenceCase &c = GetParam();
    MIGInterpreterCountSource source = sourceOf(c.pinned);
    const MIGInterpreterContext context = contextFrom(c.sourceOctet);
    const MIGInterpreterCountSource before = source;
    EXPECT_EQ(c.taken ? 1 : 0, MIGInterpreter_admitSequenceNumber(&source, &context, c.last, c.sn));
    expectSourceAfter(before, source, c.pinned, c.sourceOctet);
}

INSTANTIATE_TEST_SUITE_P(SequenceNumbers, AdmitSequenceNumber, ::testing::ValuesIn(kSequenceCases),
                         [](const auto &caseInfo) { return testsupport::paramName(caseInfo.param.name); });

} // namespace
