/* How the announcement handler judges one taken sample from its key, the
 * writer that sent it and its sample info, before anything changes. */
#include <string.h>

#include <gtest/gtest.h>

#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin.h"
#include "pres/collator/Collator.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

namespace {

// This prefix stands for the judging participant in each call below. It shares no word with
// REMOTE, so a remote key cannot pass for the participant's own.
const MIGRtpsGuidPrefix LOCAL = {0x01010101u, 0x02020202u, 0x03030303u};
const MIGRtpsGuid REMOTE = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C1u};
// Differs from REMOTE in instanceId alone, so a sender check that stopped after the first two
// words would take one for the other.
const MIGRtpsGuid THIRD = {0x0A0B0C0Du, 0x11121314u, 0x99999999u, 0x000001C1u};

// Shifts give the most significant octet first whatever the host's byte order: 0x0A0B0C0D is
// stored as 0A 0B 0C 0D, where a memcpy on a little-endian host would store 0D 0C 0B 0A.
void storeBigEndian(uint8_t *b, uint32_t v)
{
    b[0] = (uint8_t)(v >> 24);
    b[1] = (uint8_t)(v >> 16);
    b[2] = (uint8_t)(v >> 8);
    b[3] = (uint8_t)v;
}

/* A sample info as the announcement reader gives it: sent by writer
 * 0x000100C2 of participant `sender`. */
PRESSampleInfo infoFrom(const MIGRtpsGuid &sender, int32_t instanceState, int32_t sampleRank = 0)
{
    PRESSampleInfo info;
    // Fields not set below stay zero, so no verdict can depend on what the stack held.
    memset(&info, 0, sizeof(info));
    info.instanceState = instanceState;
    info.sampleRank = sampleRank;
    // The key hash carries the writer's GUID: the sender's prefix in octets 0 to 11, the writer's
    // entity id in 12 to 15. The sender's own fourth word is not used.
    storeBigEndian(info.publicationHandle.keyHash, sender.hostId);
    storeBigEndian(info.publicationHandle.keyHash + 4, sender.appId);
    storeBigEndian(info.publicationHandle.keyHash + 8, sender.instanceId);
    storeBigEndian(info.publicationHandle.keyHash + 12, 0x000100C2u);
    // The handle counts only with both this length and the valid flag; the sender test below
    // spoils each in turn.
    info.publicationHandle.length = 16;
    info.publicationHandle.valid = 1;
    return info;
}

struct VerdictCase {
    // Becomes the end of the generated test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char *name;
    MIGRtpsGuid key;
    MIGRtpsGuid sender;
    int32_t instanceState;
    int32_t sampleRank;
    DISCSpdpSampleVerdict expected;
};

class SpdpSampleVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SpdpSampleVerdict, JudgesTheSample)
{
    const VerdictCase &c = GetParam();
    const PRESSampleInfo info = infoFrom(c.sender, c.instanceState, c.sampleRank);
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin_classifySample(&LOCAL, &c.key, &info), c.expected);
}

// Takes its prefix from LOCAL, so the two stay equal if LOCAL is changed.
const MIGRtpsGuid OWN = {LOCAL.hostId, LOCAL.appId, LOCAL.instanceId, 0x000001C1u};

INSTANTIATE_TEST_SUITE_P(
    Cases, SpdpSampleVerdict,
    ::testing::Values(
        VerdictCase{"AliveFromItsOwner", REMOTE, REMOTE, PRES_INSTANCE_STATE_ALIVE, 0, DISC_SPDP_SAMPLE_ALIVE},
        VerdictCase{"DisposedFromItsOwner", REMOTE, REMOTE, PRES_INSTANCE_STATE_DISPOSED, 0, DISC_SPDP_SAMPLE_DISPOSED},
        VerdictCase{"UnregisteredFromItsOwner", REMOTE, REMOTE, PRES_INSTANCE_STATE_NO_WRITERS, 0,
                    DISC_SPDP_SAMPLE_UNREGISTERED},
        /* A later sample of the same participant follows in this take. */
        VerdictCase{"DisposedWithLaterSample", REMOTE, REMOTE, PRES_INSTANCE_STATE_DISPOSED, 1, DISC_SPDP_SAMPLE_SKIP},
        VerdictCase{"UnregisteredWithLaterSample", REMOTE, REMOTE, PRES_INSTANCE_STATE_NO_WRITERS, 2,
                    DISC_SPDP_SAMPLE_SKIP},
        VerdictCase{"NoInstanceState", REMOTE, REMOTE, 0, 0, DISC_SPDP_SAMPLE_SKIP},
        VerdictCase{"UnknownInstanceState", REMOTE, REMOTE, 8, 0, DISC_SPDP_SAMPLE_UNKNOWN_STATE},
        /* Own announcements are dropped before any other check, whoever sent them. */
        VerdictCase{"OwnAnnouncement", OWN, OWN, PRES_INSTANCE_STATE_ALIVE, 0, DISC_SPDP_SAMPLE_OWN},
        VerdictCase{"OwnKeyFromAThirdParty", OWN, THIRD, PRES_INSTANCE_STATE_DISPOSED, 0, DISC_SPDP_SAMPLE_OWN},
        /* Another participant's GUID sent by a third party changes nothing. */
        VerdictCase{"AliveForAnotherParticipant", REMOTE, THIRD, PRES_INSTANCE_STATE_ALIVE, 0,
                    DISC_SPDP_SAMPLE_FOREIGN},
        VerdictCase{"DisposeForAnotherParticipant", REMOTE, THIRD, PRES_INSTANCE_STATE_DISPOSED, 0,
                    DISC_SPDP_SAMPLE_FOREIGN},
        VerdictCase{"UnregisterForAnotherParticipant", REMOTE, THIRD, PRES_INSTANCE_STATE_NO_WRITERS, 0,
                    DISC_SPDP_SAMPLE_FOREIGN}),
    [](const ::testing::TestParamInfo<VerdictCase> &i) { return std::string(i.param.name); });

TEST(SpdpSampleVerdictSender, WithoutAValidPublicationHandleTheSampleIsForeign)
{
    // Unchanged, this sample would be judged alive, as in AliveFromItsOwner, so the one field
    // spoiled next accounts for the verdict.
    PRESSampleInfo info = infoFrom(REMOTE, PRES_INSTANCE_STATE_ALIVE);
    info.publicationHandle.valid = 0;
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin_classifySample(&LOCAL, &REMOTE, &info), DISC_SPDP_SAMPLE_FOREIGN);
    // Built afresh so that valid is 1 again; otherwise the second check would pass because of the
    // first change.
    info = infoFrom(REMOTE, PRES_INSTANCE_STATE_ALIVE);
    info.publicationHandle.length = 4;
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin_classifySample(&LOCAL, &REMOTE, &info), DISC_SPDP_SAMPLE_FOREIGN);
}

/* Each word of the prefix takes part: a sender differing in one word only
 * is another participant. */
TEST(SpdpSampleVerdictSender, EveryPrefixWordIsCompared)
{
    for (int word = 0; word < 3; ++word) {
        // A fresh copy each round keeps an earlier round's flipped bit from adding to this one.
        MIGRtpsGuid sender = REMOTE;
        uint32_t *w[] = {&sender.hostId, &sender.appId, &sender.instanceId};
        *w[word] ^= 0x1u;
        // In round 0 hostId is now 0x0A0B0C0C, so only octet 3 of the key hash differs from the
        // owner's.
        const PRESSampleInfo info = infoFrom(sender, PRES_INSTANCE_STATE_ALIVE);
        EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin_classifySample(&LOCAL, &REMOTE, &info), DISC_SPDP_SAMPLE_FOREIGN)
            << "word " << word;
    }
}

} // namespace
