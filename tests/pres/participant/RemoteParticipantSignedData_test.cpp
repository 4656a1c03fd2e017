// Signed data and discovery-sample signatures of remote participants with
// the security plug-in stand-in: the rules for signed and unsigned
// announcements as a table (nonce, epoch, repetition, stateless
// discovery, the lease refresh only after verification), the first sample
// of an unknown participant, the second signature slot, the signature's
// length, and signed data that cannot be verified yet.
#include "pres/participant/RemoteParticipantSignedData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "osapi/hash/Hash.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "pres/security/SampleSignature.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"

namespace {

using securitystatetest::SecurityFixture;

using securitystatetest::REMOTE;
constexpr int32_t NO_SECURITY = -1;

// Repeats tag over all 16 value bytes, so two of these hashes are equal exactly when their tags
// are. know() stores tag 7; a check with tag 7 therefore presents the stored content again, and
// tag 8 presents changed content.
ORXOsapiHash hashOf(uint8_t tag)
{
    ORXOsapiHash h{};
    memset(h.value, tag, 16);
    h.length = 16;
    h.flags = ORX_OSAPI_HASH_FLAG_COMPUTED;
    return h;
}

class SignedDataFixture : public SecurityFixture {
protected:
    PRESSampleSignature signature_{};

    /* The remote participant record with slot 0 (or 1) holding nonce,
     * epoch and the hash of tag 7, and a MAIN security record in state
     * (none: NO_SECURITY). */
    void know(int32_t state, uint32_t nonce, uint64_t epoch, int slot = 0, void *identity = handle(0x51))
    {
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        // The list and the weak references are set after the memset, which would otherwise
        // overwrite their initial values with zeros.
        VRAKInlineList_init(&rw.sampleHashList);
        const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
        rw.mainSecurity = none;
        rw.reauthenticationSecurity = none;
        // One second marks a lease that was not moved. The table test sets the clock to 2000
        // before its check, so a refresh shows as 2000 and an untouched lease as 1.
        rw.autoLivelinessTs = ORXNtpTime{1, 0};
        // The other slot stays zeroed. A stored nonce of 0 counts as never having signed, and a
        // signed sample then passes the nonce comparison with whatever nonce it carries.
        rw.discoverySampleSignatures[slot].nonce = nonce;
        rw.discoverySampleSignatures[slot].epoch = epoch;
        rw.discoverySampleSignatures[slot].hash = hashOf(7);
        if (state != NO_SECURITY) {
            PRESRemoteParticipantSecurityRW security;
            memset(&security, 0, sizeof(security));
            security.state = state;
            security.remoteIdentityHandle = identity;
            // The security record is added first because the participant record stores the weak
            // reference it yields. With NO_SECURITY the reference stays none: the participant is
            // known but has no MAIN record.
            rw.mainSecurity = addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, security);
        }
        participanttest::storeRemoteParticipant(participant, REMOTE, rw, worker_);
    }

    PRESRemoteParticipantRW remote()
    {
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "test", 0, "test", worker_);
        if (cursor == nullptr) return rw;
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &REMOTE));
        EXPECT_TRUE(VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0));
        VRAKCursor_finish(cursor);
        return rw;
    }

    // Runs the check for REMOTE. A secondSlot of 0 compares against slot 0, and 1 against slot 1;
    // a null signature stands for an unsigned sample.
    int32_t check(const PRESSampleSignature *signature, uint32_t statusInfo, uint8_t hashTag, int32_t secondSlot = 0)
    {
        const ORXOsapiHash hash = hashOf(hashTag);
        return PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI(participant, &REMOTE, signature,
                                                                                statusInfo, &hash, secondSlot, worker_);
    }

    const PRESSampleSignature *signed_(uint32_t nonce, uint64_t epoch)
    {
        signature_.nonce = nonce;
        signature_.epoch = epoch;
        signature_.length = 4;
        memcpy(signature_.signature, "sig!", 4);
        return &signature_;
    }
};

/* ---- The rules as a table ---- */

struct SampleCase {
    const char *name;
    bool requireSigned; /* bit 0x10 of the local protection mask */
    int32_t state;      /* of the MAIN security record, or NO_SECURITY */
    bool stateless;
    bool acceptUnsigned;
    uint32_t storedNonce;
    uint64_t storedEpoch;
    bool signedSample;
    uint32_t nonce;
    uint64_t epoch;
    uint8_t hashTag; /* 7: the stored hash */
    uint32_t statusInfo;
    // Has an effect only in rows with a verifyCalls of 1; elsewhere the decision falls without the
    // plug-in being asked.
    int64_t verifies; /* the plug-in's answer */
    int32_t expected;
    // Tells apart drops that look the same from outside: OlderEpochDropped and BadSignatureDropped
    // both return 0, but the first makes no plug-in call and the second makes one.
    int verifyCalls;
    bool leaseRefreshed;
};

constexpr int32_t AUTHORIZED = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
constexpr int32_t AUTHENTICATED = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED;
constexpr int32_t IN_PROGRESS = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;

// Most rows store nonce 5 and epoch 10. Against that, epoch 9 is dropped unverified while 10 and
// 11 go to the plug-in, so an equal epoch is not stale. A sample with the stored nonce, epoch and
// hash is a repetition: with stateful discovery it gives 1 without verification, with stateless
// discovery it gives 0 but its signature is verified, and success refreshes the lease. Nonzero
// status info, 3 in the last row, makes the same sample count as new.
const SampleCase SAMPLE_CASES[] = {
    // name, require, state, stateless, acceptUnsigned, storedNonce, storedEpoch, signed, nonce, epoch, hash, status,
    // verifies, expected, verifyCalls, leaseRefreshed
    {"NothingRequiredUnsigned", false, NO_SECURITY, false, false, 5, 10, false, 0, 0, 8, 0, 1, 1, 0, false},
    {"NothingRequiredWhileAuthenticating", false, IN_PROGRESS, false, false, 5, 10, true, 9, 1, 8, 0, 1, 1, 0, false},
    {"StatelessWhileAuthenticatingDropped", false, IN_PROGRESS, true, false, 5, 10, true, 5, 10, 8, 0, 1, 0, 0, false},
    {"UnsignedFromNeverSignedAccepted", true, AUTHORIZED, false, true, 0, 0, false, 0, 0, 8, 0, 1, 1, 0, false},
    {"UnsignedFromNeverSignedDroppedWithoutRefresh", true, AUTHORIZED, false, false, 0, 0, false, 0, 0, 8, 0, 1, 0, 0,
     false},
    {"UnsignedFromSignerDropped", true, AUTHORIZED, false, true, 5, 10, false, 0, 0, 8, 0, 1, 0, 0, false},
    {"OtherNonceDropped", true, AUTHORIZED, false, false, 5, 10, true, 6, 10, 8, 0, 1, 0, 0, false},
    {"StoredNonceZeroAcceptsAnyNonce", true, NO_SECURITY, false, false, 0, 0, true, 77, 3, 8, 0, 1, 1, 1, false},
    {"OlderEpochDropped", true, AUTHORIZED, false, false, 5, 10, true, 5, 9, 8, 0, 1, 0, 0, false},
    {"EqualEpochVerified", true, AUTHORIZED, false, false, 5, 10, true, 5, 10, 8, 0, 1, 1, 1, false},
    {"NewerEpochVerified", true, AUTHORIZED, false, false, 5, 10, true, 5, 11, 8, 0, 1, 1, 1, false},
    {"BadSignatureDropped", true, AUTHORIZED, false, false, 5, 10, true, 5, 11, 8, 0, 0, 0, 1, false},
    {"AuthenticatedPeerIsVerified", false, AUTHENTICATED, false, false, 5, 10, true, 5, 11, 8, 0, 1, 1, 1, false},
    {"RepetitionProcessedAgainWhenStateful", true, AUTHORIZED, false, false, 5, 10, true, 5, 10, 7, 0, 1, 1, 0, false},
    {"RepetitionVerifiedRefreshesWhenStateless", true, AUTHORIZED, true, false, 5, 10, true, 5, 10, 7, 0, 1, 0, 1,
     true},
    {"ForgedRepetitionDoesNotRefresh", true, AUTHORIZED, true, false, 5, 10, true, 5, 10, 7, 0, 0, 0, 1, false},
    {"StatusBitsMakeItNoRepetition", true, AUTHORIZED, true, false, 5, 10, true, 5, 10, 7, 3, 1, 1, 1, false},
};

class DiscoverySampleRules : public SignedDataFixture, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(DiscoverySampleRules, DecidesAsTheRulesSay)
{
    const SampleCase &k = GetParam();
    participant->localSecurityInfo.protectionInfo.bitmask =
        k.requireSigned ? PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY : 0u;
    participant->statelessDiscoveryReader = k.stateless ? 1 : 0;
    participant->security.acceptUnsignedDiscoveryUpdates = k.acceptUnsigned ? 1 : 0;
    know(k.state, k.storedNonce, k.storedEpoch);
    standIn.results["verifySignedData"] = k.verifies;
    clock.now = ORXNtpTime{2000, 0};

    EXPECT_EQ(check(k.signedSample ? signed_(k.nonce, k.epoch) : nullptr, k.statusInfo, k.hashTag), k.expected)
        << logtest::allLogged();
    EXPECT_EQ(standIn.count("verifySignedData"), k.verifyCalls);
    const PRESRemoteParticipantRW after = remote();
    // A verified new sample, as in NewerEpochVerified, still leaves 1 here; the one row that moves
    // the lease is the verified repetition under stateless discovery.
    EXPECT_EQ(after.autoLivelinessTs.sec, k.leaseRefreshed ? 2000 : 1);
    // StoredNonceZeroAcceptsAnyNonce accepts nonce 77 and must still find 0 in the slot: the check
    // compares with the slot and does not write it.
    EXPECT_EQ(after.discoverySampleSignatures[0].nonce, k.storedNonce) << "the slot is the assertion's";
}

INSTANTIATE_TEST_SUITE_P(Table, DiscoverySampleRules, ::testing::ValuesIn(SAMPLE_CASES),
                         [](const ::testing::TestParamInfo<SampleCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- Around the table ---- */

using DiscoverySampleTest = SignedDataFixture;

TEST_F(DiscoverySampleTest, TheFirstSampleOfAnUnknownParticipantIsProcessed)
{
    // know() is not called, so there is no record to compare with; even the unsigned sample passes
    // although signed discovery is required.
    participant->localSecurityInfo.protectionInfo.bitmask = PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY;
    EXPECT_EQ(check(signed_(1, 1), 0, 8), 1);
    EXPECT_EQ(check(nullptr, 0, 8), 1);
    EXPECT_EQ(standIn.count("verifySignedData"), 0) << "its assertion keeps the nonce as the baseline";
}

TEST_F(DiscoverySampleTest, TheSecondSlotIsComparedWhenAsked)
{
    participant->localSecurityInfo.protectionInfo.bitmask = PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY;
    know(AUTHORIZED, 5, 10, 1);
    EXPECT_EQ(check(signed_(6, 10), 0, 8, 0), 1) << "slot 0 never signed: any nonce";
    EXPECT_EQ(check(signed_(6, 10), PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS, 8, 1), 0) << "slot 1 holds 5";
    EXPECT_EQ(check(signed_(5, 10), PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS, 8, 1), 1);
}

TEST_F(DiscoverySampleTest, ASignatureLongerThanItsBytesIsRefused)
{
    // Nonce and epoch 0 in the slot match the zeroed signature below, which leaves the length as
    // the one reason for a refusal.
    know(AUTHORIZED, 0, 0);
    PRESSampleSignature s{};
    s.length = PRES_SAMPLE_SIGNATURE_MAX_LENGTH + 1;
    EXPECT_EQ(check(&s, 0, 8), 0);
    // This length is negative when read as a signed 32-bit number, so a signed comparison with the
    // maximum would let it pass.
    s.length = 0x80000000u;
    EXPECT_EQ(check(&s, 0, 8), 0);
    EXPECT_EQ(standIn.count("verifySignedData"), 0);
    s.length = PRES_SAMPLE_SIGNATURE_MAX_LENGTH;
    EXPECT_EQ(check(&s, 0, 8), 1) << logtest::allLogged();
}

TEST_F(DiscoverySampleTest, WithoutAuthenticationEverySampleIsProcessed)
{
    know(AUTHORIZED, 5, 10);
    participant->property.securityPluginsLoaded = 0;
    // Nonce 6 and epoch 1 both fail against the stored 5 and 10, so a result of 1 shows that
    // neither comparison decided.
    const int32_t result = check(signed_(6, 1), 0, 8);
    participant->property.securityPluginsLoaded = 1;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(standIn.count("verifySignedData"), 0);
}

/* ---- Signed data ---- */

class SignedDataTest : public SignedDataFixture {
protected:
    char bytes_[8] = "payload";
    char sig_[4] = {1, 2, 3, 4};
    // Covers the 7 letters without the terminating null. Both buffers point into arrays of this
    // fixture and so hold for as long as it does.
    VRAKBuffer data_{7, bytes_};
    VRAKBuffer signature_{4, sig_};

    int32_t verify()
    {
        return PRESParticipant_verifyRemoteParticipantSignedDataI(participant, &REMOTE, &data_, &signature_, worker_);
    }
    // Reduces the three-way result of verify() to yes or no. Unverifiable data is accepted unless
    // signed discovery is required, and invalid data is refused.
    int32_t accept()
    {
        return PRESParticipant_acceptRemoteParticipantSignedData(participant, &REMOTE, &data_, &signature_, worker_);
    }
};

TEST_F(SignedDataTest, DataThatCannotBeVerifiedYetIsToldApart)
{
    EXPECT_EQ(verify(), PRES_SIGNED_DATA_UNVERIFIABLE) << "no MAIN record";
    EXPECT_EQ(accept(), 1) << "nobody asked for signatures";
    participant->localSecurityInfo.protectionInfo.bitmask = PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY;
    EXPECT_EQ(accept(), 0) << "signatures are required";

    know(IN_PROGRESS, 0, 0);
    EXPECT_EQ(verify(), PRES_SIGNED_DATA_UNVERIFIABLE) << "not authenticated yet";
    EXPECT_EQ(accept(), 0);
    EXPECT_EQ(standIn.count("verifySignedData"), 0);
}

TEST_F(SignedDataTest, AnAuthenticatedParticipantsDataIsVerified)
{
    know(AUTHORIZED, 0, 0);
    EXPECT_EQ(verify(), PRES_SIGNED_DATA_VALID);
    ASSERT_EQ(standIn.count("verifySignedData"), 1);
    EXPECT_EQ(standIn.copyCalls().back().handle, 0x51u) << "against its identity";
    standIn.results["verifySignedData"] = 0;
    EXPECT_EQ(verify(), PRES_SIGNED_DATA_INVALID);
    EXPECT_EQ(accept(), 0);
    EXPECT_TRUE(logtest::logged("signed data.")) << logtest::allLogged();
}

TEST_F(SignedDataTest, ARecordWithoutIdentityIsRefusedUnlessSignedDiscoveryIsRequired)
{
    // The record is passed in directly, with a null identity handle, so nothing needs to be stored
    // for REMOTE.
    PRESRemoteParticipantSecurityRW security;
    memset(&security, 0, sizeof(security));
    EXPECT_EQ(PRESParticipant_verifySignedDataWithRemoteSecurity(participant, &security, &REMOTE, &data_, &signature_,
                                                                 worker_),
              0);
    EXPECT_EQ(standIn.count("verifySignedData"), 0);
    EXPECT_TRUE(logtest::logged("identity.")) << logtest::allLogged();
    participant->localSecurityInfo.protectionInfo.bitmask = PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY;
    EXPECT_EQ(PRESParticipant_verifySignedDataWithRemoteSecurity(participant, &security, &REMOTE, &data_, &signature_,
                                                                 worker_),
              1);
    EXPECT_EQ(standIn.count("verifySignedData"), 1) << "the plug-ins decide";
}

/* Whether unsigned updates are accepted comes from the security block the
 * participant is created with. */
class UnsignedUpdatesFromTheBlock : public SignedDataFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    const PRESParticipantSecurity *securityBlock() override
    {
        const PRESParticipantSecurity *block = SignedDataFixture::securityBlock();
        block_.acceptUnsignedDiscoveryUpdates = GetParam();
        return block;
    }
};

TEST_P(UnsignedUpdatesFromTheBlock, DecideAnUnsignedSampleOfANeverSignedParticipant)
{
    participant->localSecurityInfo.protectionInfo.bitmask = PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY;
    // Stored nonce 0 makes this a participant that never signed, the case in which the flag
    // decides; after a stored nonce of 5 the table drops an unsigned sample even with the flag on.
    know(AUTHORIZED, 0, 0);
    EXPECT_EQ(check(nullptr, 0, 8), GetParam() != 0 ? 1 : 0);
}

// The 7 checks that a nonzero value other than 1 also means accept.
INSTANTIATE_TEST_SUITE_P(Block, UnsignedUpdatesFromTheBlock, ::testing::Values(0, 1, 7));

} // namespace
