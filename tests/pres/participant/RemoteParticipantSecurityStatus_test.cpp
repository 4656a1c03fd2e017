// Remote security status getters and the participant's side of key
// revision acknowledgement with the security plug-in stand-in: the status
// of a participant without record, with a null identity, the MAIN record
// copied whole; the acknowledged sequence number stored (MAIN, or the
// PENDING_FOR_REMOVAL record); activation once when the acknowledgement
// passes the key revision's sequence number, with the pending check
// cancelled; the number of revisions the plug-in keeps.
#include "pres/participant/RemoteParticipantSecurityStatus.h"

#include <gtest/gtest.h>

#include "pres/participant/ParticipantAuthenticationEvents.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "support/LogFixture.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

namespace {

using securitystatetest::SecurityFixture;

using securitystatetest::REMOTE;
using securitystatetest::CHECK_KEY_REVISION_ACK;

class SecurityStatusTest : public SecurityFixture {
protected:
    VRAKWeakReference know(uint32_t kind, int32_t state, void *identity)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = state;
        rw.remoteIdentityHandle = identity;
        rw.cryptoHandle = handle(0x53);
        return addSecurityRecord(REMOTE, kind, rw);
    }
};

TEST_F(SecurityStatusTest, StatusOfUnknownAndKnownParticipants)
{
    PRESRemoteParticipantSecurityRW copy;
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSecurity(participant, &copy, &REMOTE, worker_), 1);
    EXPECT_EQ(copy.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED);
    EXPECT_EQ(copy.lastHandshakeResult, 1u);
    EXPECT_EQ(copy.credentialEventReference.slot, VRAK_WEAK_REFERENCE_SLOT_NONE);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantIdentityStatus(participant, &REMOTE, worker_), 0);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantAuthenticated(participant, &REMOTE, worker_), 0);

    know(PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED,
         handle(0x51));
    EXPECT_EQ(PRESParticipant_isRemoteParticipantAuthenticated(participant, &REMOTE, worker_), 0)
        << "only the MAIN record counts";

    const VRAKWeakReference main =
        know(PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, nullptr);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantIdentityStatus(participant, &REMOTE, worker_),
              PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantAuthenticated(participant, &REMOTE, worker_), 0)
        << "no identity handle";

    PRESRemoteParticipantSecurityRW rw;
    ASSERT_TRUE(readSecurity(main, &rw));
    rw.remoteIdentityHandle = handle(0x51);
    ASSERT_NE(
        participanttest::addTableRecord(participant->remoteParticipantSecurityThirdCursor,
                                        &(const PRESRemoteParticipantSecurityKey &)PRESRemoteParticipantSecurityKey{
                                            REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN},
                                        nullptr, &rw, sizeof(rw), worker_)
            .manager,
        nullptr);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantAuthenticated(participant, &REMOTE, worker_), 1);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSecurity(participant, &copy, &REMOTE, worker_), 1);
    EXPECT_EQ(copy.cryptoHandle, handle(0x53)) << "the whole record is copied";
}

TEST_F(SecurityStatusTest, AcknowledgementsAreStoredOnTheParticipantsRecord)
{
    const VRAKSequenceNumber sn = {0, 42};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_updateRemoteParticipantSecureVolatileAckState(participant, &reason, &REMOTE, nullptr, &sn,
                                                                            worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);

    const VRAKWeakReference pending = know(PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL,
                                           PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, handle(0x51));
    EXPECT_EQ(PRESParticipant_updateRemoteParticipantSecureVolatileAckState(participant, &reason, &REMOTE, nullptr, &sn,
                                                                            worker_),
              1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    PRESRemoteParticipantSecurityRW rw;
    ASSERT_TRUE(readSecurity(pending, &rw));
    EXPECT_EQ(rw.latestAckedSecureVolatileSn.low, 42u) << "a later kind of the same participant";
    EXPECT_EQ(rw.acknowledgedKeyRevision[1], 42u) << "what the acknowledgement check compares";
}

TEST_F(SecurityStatusTest, AKeyRevisionIsActivatedOnceWhenAcknowledgedPastItsNumber)
{
    participant->security.localCryptoHandle = handle(0x1C);
    const VRAKSequenceNumber equal = {0, 9}, above = {0, 10}, farAbove = {1, 0};
    /* Nothing sent yet. */
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &above, worker_), 1);
    EXPECT_EQ(standIn.count("activateLocalKeyRevision"), 0);

    participant->latestCreatedKeyRevision = 3;
    participant->latestActivatedKeyRevision = 2;
    participant->requiredKeyRevision[0] = 0;
    participant->requiredKeyRevision[1] = 10; /* the message was number 9 */
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &equal, worker_), 1);
    EXPECT_EQ(standIn.count("activateLocalKeyRevision"), 0) << "the revision message itself is still missing";
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &above, worker_), 1);
    EXPECT_EQ(standIn.count("activateLocalKeyRevision"), 1);
    EXPECT_EQ(participant->latestActivatedKeyRevision, 3u);
    ASSERT_EQ(generator_.count(CHECK_KEY_REVISION_ACK), 1);
    EXPECT_EQ(generator_.posts.back().as<PRESParticipantCheckKeyRevisionAckCookie>().cancelled, 1u);
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &farAbove, worker_), 1);
    EXPECT_EQ(standIn.count("activateLocalKeyRevision"), 1) << "once";
}

TEST_F(SecurityStatusTest, ARefusedActivationKeepsTheOldRevision)
{
    participant->latestCreatedKeyRevision = 3;
    participant->latestActivatedKeyRevision = 2;
    standIn.results["activateLocalKeyRevision"] = 0;
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevision(participant, worker_), 0);
    EXPECT_EQ(participant->latestActivatedKeyRevision, 2u);
    ASSERT_EQ(standIn.count("log"), 1);
    EXPECT_EQ(standIn.copyCalls().back().text, "ORX:Crypto failed to activate local key revision");
}

TEST_F(SecurityStatusTest, KeptRevisionsFollowDepthAndProtectedWriters)
{
    const struct {
        int32_t depth;
        int32_t protectedWriter;
        int32_t kept;
    } cases[] = {{0, 1, 0}, {14, 0, 1}, {14, 1, 8}, {3, 1, 3}, {8, 1, 8}};
    for (const auto &k : cases) {
        participant->keyRevisionMaxHistoryDepth = k.depth;
        participant->hasProtectedReliableWriter = k.protectedWriter;
        EXPECT_EQ(PRESParticipant_getKeptKeyRevisionCount(participant), k.kept) << k.depth << "/" << k.protectedWriter;
    }
}

} // namespace
