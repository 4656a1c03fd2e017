// The announcement readers' check of a received sample: the status info
// signed over, the signature read out of the sample information in the
// encapsulation's byte order (and handed on as the assertion's epoch and
// nonce), a malformed signature dropped, and the participant's rules
// applied to what was read.
#include "disc/remoteParticipant/DiscoverySampleCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cdr/stream/Stream.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "pres/participant/RemoteParticipantSignedData.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/security/SampleSignature.h"
#include "support/LogFixture.h"
#include "xcdr/stream/Stream.h"

namespace {

using securitystatetest::SecurityFixture;

// Used as the sender in every check below; the participant holds a record of it only in a test
// that calls knowSigner.
const MIGRtpsGuidPrefix REMOTE = {0x1111, 0x2222, 0x3333};

struct StatusCase {
    int32_t instanceState;
    uint32_t vendorMask;
    uint32_t expected;
};

// In RTPS status info bit 0 means disposed and bit 1 unregistered, so a disposed instance (2)
// gives 3 and one without writers (4) gives 2. The flag depends on mask bit 0x40 alone: 0x41 sets
// it, while 0x3F, with all six lower bits set, leaves the plain 2.
TEST(DiscoverySampleStatusInfo, FollowsTheInstanceStateAndTheSecondSlotFlag)
{
    const StatusCase cases[] = {
        {1, 0, 0},
        {2, 0, 3},
        {4, 0, 2},
        {1, 0x40, PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS},
        {2, 0x41, PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS | 3},
        {4, 0x3F, 2},
    };
    for (const StatusCase &c : cases) {
        EXPECT_EQ(DISCDiscoverySample_statusInfo(c.instanceState, c.vendorMask), c.expected)
            << c.instanceState << "/" << c.vendorMask;
    }
}

// The tests change info_ and raw_ in place between checks, so a field keeps its value until a test
// or carry sets it again. info_ points into raw_ once carry has run; before that its signature
// pointer is null, which counts as unsigned.
class DiscoverySampleCheckTest : public SecurityFixture {
protected:
    PRESPsReaderQueueSampleSignature raw_{};
    PRESSampleInfo info_{};

    void SetUp() override
    {
        SecurityFixture::SetUp();
        info_.instanceState = 1;
        info_.validData = 1;
    }

    /* info_ carrying signature serialized in the given byte order. */
    void carry(uint32_t nonce, uint64_t epoch, bool bigEndian)
    {
        PRESSampleSignature signature{};
        signature.nonce = nonce;
        signature.epoch = epoch;
        signature.length = 4;
        memcpy(signature.signature, "sig!", 4);
        std::vector<char> bytes(PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX, 0);
        ORXCdrStream s;
        ORXXCdrStream_initWithBuffer(&s, bytes.data(), (uint32_t)bytes.size());
        s.endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
        // The swap flag has to follow the byte order just chosen; without it the bytes would not
        // match the encapsulation id set below.
        s.needByteSwap = ORXCdrStream_needByteSwapFor(s.endianness, s.nativeEndianness);
        ASSERT_EQ(PRESSampleSignature_serialize(nullptr, &signature, &s), 1);
        // The length is the distance the cursor moved, not the buffer's capacity.
        raw_.length = (int32_t)(s.cursor - s.bufferStart);
        memcpy(raw_.value, bytes.data(), (size_t)raw_.length);
        info_.sampleSignature = &raw_;
        info_.encapsulationId = bigEndian ? 0x0002 : 0x0003; /* PL_CDR_BE, PL_CDR_LE */
    }

    // Returns 1 to keep the sample and 0 to drop it. A null out is accepted when only the verdict
    // matters, and mask 0 selects the first signature slot.
    int32_t check(DISCDiscoverySampleCheck *out, uint32_t vendorMask = 0)
    {
        return DISCDiscoverySample_check(participant, &REMOTE, &info_, vendorMask, out, worker_);
    }

    /* REMOTE known and authorized, having signed with nonce 5, epoch 10. */
    void knowSigner()
    {
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        // The list and the weak reference are set up after the memset, which would otherwise wipe
        // them.
        VRAKInlineList_init(&rw.sampleHashList);
        const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
        rw.reauthenticationSecurity = none;
        // Only slot 0 gets a signature; slot 1 stays zeroed, and the second-slot checks rely on
        // that.
        rw.discoverySampleSignatures[0].nonce = 5;
        rw.discoverySampleSignatures[0].epoch = 10;
        PRESRemoteParticipantSecurityRW security;
        memset(&security, 0, sizeof(security));
        security.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
        security.remoteIdentityHandle = handle(0x51);
        rw.mainSecurity = addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, security);
        participanttest::storeRemoteParticipant(participant, REMOTE, rw, worker_);
    }
};

TEST_F(DiscoverySampleCheckTest, ASignatureIsReadInEitherByteOrderAndHandedOn)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        // Every byte of both numbers differs, so a missed swap shows: the nonce would read
        // 0x04030201.
        ASSERT_NO_FATAL_FAILURE(carry(0x01020304u, 0x0A0B0C0D0E0F1011ull, bigEndian));
        DISCDiscoverySampleCheck out;
        EXPECT_EQ(check(&out), 1) << "a participant not known yet" << logtest::allLogged();
        EXPECT_EQ(out.signed_, 1);
        EXPECT_EQ(out.signatureInfo.nonce, 0x01020304u);
        EXPECT_EQ(out.signatureInfo.epoch, 0x0A0B0C0D0E0F1011ull);
    }
    info_.sampleSignature = nullptr;
    // Left uninitialized on purpose of the check: signed_ can be relied on as 0 only because the
    // check writes it, for unsigned samples too.
    DISCDiscoverySampleCheck out;
    EXPECT_EQ(check(&out), 1);
    EXPECT_EQ(out.signed_, 0) << "an unsigned sample hands nothing on";
}

TEST_F(DiscoverySampleCheckTest, AMalformedSignatureDropsTheSample)
{
    // Starts from a well-formed signature, so that the overwritten length is what makes the first
    // check fail.
    ASSERT_NO_FATAL_FAILURE(carry(1, 1, false));
    const uint32_t tooLong = 1000;
    memcpy(raw_.value + 12, &tooLong, sizeof(tooLong)); /* the length after epoch and nonce */
    DISCDiscoverySampleCheck out;
    EXPECT_EQ(check(&out), 0);
    EXPECT_EQ(out.signed_, 0);
    EXPECT_TRUE(logtest::logged("malformed signature")) << logtest::allLogged();
    raw_.length = -1;
    EXPECT_EQ(check(&out), 0);
    // Both samples were dropped while being parsed, before any signature verification.
    EXPECT_EQ(standIn.count("verifySignedData"), 0);
}

TEST_F(DiscoverySampleCheckTest, TheParticipantsRulesDecideOnWhatWasRead)
{
    knowSigner();
    // The epoch 11 is newer than the stored 10, so the nonce, 6 against 5, is what refuses it.
    ASSERT_NO_FATAL_FAILURE(carry(6, 11, false));
    EXPECT_EQ(check(nullptr), 0) << "another nonce";
    ASSERT_NO_FATAL_FAILURE(carry(5, 9, true));
    EXPECT_EQ(check(nullptr), 0) << "an older epoch";
    ASSERT_NO_FATAL_FAILURE(carry(5, 11, true));
    EXPECT_EQ(check(nullptr), 1) << logtest::allLogged();
    // The count covers all three checks so far: the wrong nonce and the old epoch were refused
    // without reaching verification.
    EXPECT_EQ(standIn.count("verifySignedData"), 1);
    info_.sampleSignature = nullptr;
    info_.instanceState = 2;
    EXPECT_EQ(check(nullptr), 0) << "an unsigned dispose of a participant that signed";
    // The instance state is still 2 here, so this is a signed dispose, judged against the empty
    // second slot.
    ASSERT_NO_FATAL_FAILURE(carry(5, 11, false));
    EXPECT_EQ(check(nullptr, 0x40), 1) << "the second slot never signed";

    /* From a participant data sample: the slot its vendor mask names. */
    PRESParticipantParameter parameter{};
    parameter.vendorBuiltinEndpointMask = 0x40;
    DISCBuiltinTopicParticipantData data{};
    data.parameter = &parameter;
    info_.instanceState = 1;
    // Nonce 6, refused above against the first slot, passes here because the mask in the data
    // leads to the second.
    ASSERT_NO_FATAL_FAILURE(carry(6, 11, false));
    EXPECT_EQ(DISCDiscoverySample_checkParticipantData(participant, &REMOTE, &info_, &data, nullptr, worker_), 1);
    info_.validData = 0;
    EXPECT_EQ(DISCDiscoverySample_checkParticipantData(participant, &REMOTE, &info_, &data, nullptr, worker_), 0)
        << "without valid data the first slot, which holds nonce 5";
}

} // namespace
