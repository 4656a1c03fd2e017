/* The record of HEARTBEATs kept for remote announcers not yet matched:
 * which submessages it keeps, its bounds (two slots per remote
 * participant, the slot written longest ago given up when all are taken),
 * the take by prefix, and the message it hands to the interpreter again,
 * read back by the interpreter's own header and submessage walk. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "disc/simple_discovery_plugin/SedpEarlyHeartbeats.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"
#include "mig/rtps/RtpsTestSupport.h"

using namespace zeph::disc::detail;

namespace {

using rtpstest::Bytes;

struct EarlyDeleter {
    void operator()(DISCSedpEarlyHeartbeats *e) const { sedpEarlyRelease(e); }
};
using Early = std::unique_ptr<DISCSedpEarlyHeartbeats, EarlyDeleter>;

MIGRtpsGuidPrefix prefixOf(uint32_t n) { return MIGRtpsGuidPrefix{0x01020304u, 0x0A0B0C0Du, n}; }

/* A HEARTBEAT as the interpreter's context shows it: the body past the
 * entity ids (first, last, count). */
struct Received {
    Bytes body;
    MIGInterpreterContext context;
};
Received heartbeat(const MIGRtpsGuidPrefix &from, uint32_t writerId, int64_t first, int64_t last, uint32_t count,
                   bool little = true)
{
    Received r;
    rtpstest::appendSn(r.body, (int32_t)(first >> 32), (uint32_t)first, little);
    rtpstest::appendSn(r.body, (int32_t)(last >> 32), (uint32_t)last, little);
    rtpstest::append32(r.body, count, little);
    memset(&r.context, 0, sizeof(r.context));
    r.context.sourceVersion = 0x0203;
    r.context.sourceVendorId = 0x0199;
    r.context.sourceGuidPrefix = from;
    r.context.submessageId = MIG_RTPS_HEARTBEAT;
    r.context.submessageFlags = little ? 0x01 : 0x00;
    r.context.writerId = writerId;
    r.context.readerId = writerId + 5; /* the matching detector */
    r.context.submessageBody = reinterpret_cast<const char *>(r.body.data());
    r.context.submessageLength = (int32_t)r.body.size();
    return r;
}

bool keep(DISCSedpEarlyHeartbeats *e, Received r) { return sedpEarlyKeep(e, &r.context); }

struct KeepCase {
    const char *name;
    int64_t first;
    int64_t last;
    int32_t lengthCut; /* octets taken off the body */
    uint32_t submessageId;
    bool kept;
};

class SedpEarlyKeep : public ::testing::TestWithParam<KeepCase> {};

/* Only a whole, valid HEARTBEAT is kept. */
TEST_P(SedpEarlyKeep, KeepsAWholeValidHeartbeatOnly)
{
    const KeepCase &c = GetParam();
    Early e(sedpEarlyNew());
    ASSERT_NE(e, nullptr);
    Received r = heartbeat(prefixOf(1), DISC_SEDP_PUBLICATION_WRITER_OID, c.first, c.last, 7);
    r.context.submessageLength -= c.lengthCut;
    r.context.submessageId = c.submessageId;
    EXPECT_EQ(sedpEarlyKeep(e.get(), &r.context), c.kept);
    EXPECT_EQ(sedpEarlyHolds(e.get(), prefixOf(1)), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, SedpEarlyKeep,
                         ::testing::Values(KeepCase{"OneAvailable", 1, 1, 0, MIG_RTPS_HEARTBEAT, true},
                                           KeepCase{"NothingYet", 1, 0, 0, MIG_RTPS_HEARTBEAT, true},
                                           KeepCase{"FirstZero", 0, 3, 0, MIG_RTPS_HEARTBEAT, false},
                                           KeepCase{"LastBelowFirstMinusOne", 5, 3, 0, MIG_RTPS_HEARTBEAT, false},
                                           KeepCase{"NegativeFirst", -(1LL << 32), 1, 0, MIG_RTPS_HEARTBEAT, false},
                                           KeepCase{"CountCutOff", 1, 1, 1, MIG_RTPS_HEARTBEAT, false},
                                           KeepCase{"NotAHeartbeat", 1, 1, 0, MIG_RTPS_HEARTBEAT_FRAG, false}),
                         [](const ::testing::TestParamInfo<KeepCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A remote participant holds one slot per announcer, the newest HEARTBEAT
 * in it; the take empties them. */
TEST(SedpEarlyHeartbeats, OneSlotPerAnnouncerTheNewestKeptTakenOnce)
{
    Early e(sedpEarlyNew());
    ASSERT_NE(e, nullptr);
    for (uint32_t count = 1; count <= 5; ++count) {
        ASSERT_TRUE(keep(e.get(), heartbeat(prefixOf(1), DISC_SEDP_PUBLICATION_WRITER_OID, 1, count, count)));
    }
    ASSERT_TRUE(keep(e.get(), heartbeat(prefixOf(1), DISC_SEDP_SUBSCRIPTION_WRITER_OID, 1, 2, 9)));
    ASSERT_TRUE(keep(e.get(), heartbeat(prefixOf(2), DISC_SEDP_PUBLICATION_WRITER_OID, 1, 1, 1)));
    DISCSedpEarlyHeartbeat out[2];
    ASSERT_EQ(sedpEarlyTake(e.get(), prefixOf(1), out), 2);
    const DISCSedpEarlyHeartbeat &pub = out[0].writerId == DISC_SEDP_PUBLICATION_WRITER_OID ? out[0] : out[1];
    EXPECT_EQ(pub.count, 5u);
    EXPECT_EQ(pub.last.low, 5u);
    EXPECT_EQ(sedpEarlyTake(e.get(), prefixOf(1), out), 0);
    EXPECT_FALSE(sedpEarlyHolds(e.get(), prefixOf(1)));
    EXPECT_TRUE(sedpEarlyHolds(e.get(), prefixOf(2)));
}

/* Once every slot is taken, a new participant's HEARTBEAT replaces the one
 * written longest ago: many senders cannot grow the record. */
TEST(SedpEarlyHeartbeats, AFullRecordGivesUpTheOldestSlot)
{
    Early e(sedpEarlyNew());
    ASSERT_NE(e, nullptr);
    const uint32_t senders = DISC_SEDP_EARLY_HEARTBEAT_SLOTS + 3;
    for (uint32_t n = 1; n <= senders; ++n) {
        ASSERT_TRUE(keep(e.get(), heartbeat(prefixOf(n), DISC_SEDP_PUBLICATION_WRITER_OID, 1, 1, 1)));
    }
    for (uint32_t n = 1; n <= senders; ++n) {
        EXPECT_EQ(sedpEarlyHolds(e.get(), prefixOf(n)), n > 3) << n;
    }
}

/* The message handed to the interpreter again says what the HEARTBEAT
 * said: the sender in the header, the kind, flags and length, the entity
 * ids and the sequence numbers and count in the sender's byte order. */
TEST(SedpEarlyHeartbeats, TheMessageSaysWhatTheHeartbeatSaid)
{
    for (bool little : {true, false}) {
        Early e(sedpEarlyNew());
        ASSERT_NE(e, nullptr);
        const Received r = heartbeat(prefixOf(4), DISC_SEDP_SUBSCRIPTION_WRITER_OID, (1LL << 32) + 2, (1LL << 32) + 9,
                                     0x11223344u, little);
        ASSERT_TRUE(keep(e.get(), r));
        DISCSedpEarlyHeartbeat out[2];
        ASSERT_EQ(sedpEarlyTake(e.get(), prefixOf(4), out), 1);
        uint8_t message[SEDP_EARLY_MESSAGE_SIZE];
        ASSERT_EQ(sedpEarlyMessage(out[0], message), SEDP_EARLY_MESSAGE_SIZE);

        MIGInterpreterContext c;
        memset(&c, 0, sizeof(c));
        ASSERT_EQ(memcmp(message, "RTPS", 4), 0);
        ASSERT_EQ(MIGInterpreter_parseHeader(&c, reinterpret_cast<const char *>(message) + 4), 16);
        EXPECT_EQ(c.sourceVersion, 0x0203);
        EXPECT_EQ(c.sourceVendorId, 0x0199);
        EXPECT_EQ(memcmp(&c.sourceGuidPrefix, &r.context.sourceGuidPrefix, sizeof(MIGRtpsGuidPrefix)), 0);
        Bytes submessage = {(uint8_t)MIG_RTPS_HEARTBEAT, (uint8_t)(little ? 0x01 : 0x00)};
        rtpstest::append16(submessage, 28, little);
        rtpstest::append32(submessage, DISC_SEDP_SUBSCRIPTION_READER_OID, false);
        rtpstest::append32(submessage, DISC_SEDP_SUBSCRIPTION_WRITER_OID, false);
        submessage.insert(submessage.end(), r.body.begin(), r.body.end());
        EXPECT_EQ(Bytes(message + 20, message + SEDP_EARLY_MESSAGE_SIZE), submessage) << "little endian " << little;
    }
}

} // namespace
