// The participant diagnostics with security plug-ins: the table listing of
// "remoteParticipant" is followed by that of "remoteParticipantSecurity",
// and the discovery snapshot shows the participants still waiting for
// authentication after the registered ones (records made by hand).
#include <gtest/gtest.h>

#include <string>

#include "pres/participant/RemoteParticipantSecurityFixture.h"

namespace {

using securitystatetest::SecurityFixture;

// Closes each element of the snapshot and also follows the word "(Empty)", so every expected text
// below ends with it.
const std::string SEPARATOR = "\n----------------------------------------------------------------------------\n";

class ParticipantDiagnosticsSecureTest : public SecurityFixture {
protected:
    void SetUp() override
    {
        // Set before the base set-up runs, so that whatever is built there already sees the flag.
        allowUnauthenticated = true;
        SecurityFixture::SetUp();
    }

    // Puts a bare record into the table behind the given cursor: only the key and the read-write
    // part are filled, and a null is passed for the part between them. A non-zero unregistered
    // marks a record that the snapshot must skip.
    void addRemote(VRAKCursorPerWorker *table, const MIGRtpsGuidPrefix &prefix, int32_t unregistered = 0)
    {
        PRESRemoteParticipantRW rw{};
        rw.unregistered = unregistered;
        EXPECT_NE(addRecord(table, &prefix, nullptr, &rw, sizeof(rw)).manager, nullptr);
    }

    std::string snapshot() { return participanttest::discoverySnapshot(participant, worker_); }
};

TEST_F(ParticipantDiagnosticsSecureTest, RemoteParticipantListingIsFollowedByTheSecurityListing)
{
    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_printTable(participant, "remoteParticipant", worker_), 1);
    const std::string listing = logtest::allLogged();
    // The closing quote is part of the search text. Without it "remoteParticipant" would also
    // match at the start of "remoteParticipantSecurity", and the order check could compare the
    // wrong places.
    const size_t remote = listing.find("List of Records in Table \"remoteParticipant\"");
    const size_t security = listing.find("List of Records in Table \"remoteParticipantSecurity\"");
    ASSERT_NE(remote, std::string::npos) << listing;
    ASSERT_NE(security, std::string::npos) << listing;
    EXPECT_LT(remote, security);
    // The search starts at the security title, so a header printed for the first table cannot
    // satisfy it.
    EXPECT_NE(listing.find("|| # || KEY: _participantId, _kind || RO || RW: status \n", security), std::string::npos)
        << listing;

    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_printTable(participant, "remoteParticipantSecurity", worker_), 1);
    const std::string alone = logtest::allLogged();
    EXPECT_EQ(alone.find("\"remoteParticipant\""), std::string::npos) << "only the named table";
    EXPECT_NE(alone.find("\"remoteParticipantSecurity\""), std::string::npos) << alone;
}

TEST_F(ParticipantDiagnosticsSecureTest, SnapshotShowsPendingParticipantsAfterTheRegisteredOnes)
{
    EXPECT_EQ(snapshot(), "(Empty)" + SEPARATOR) << "both tables empty";

    addRemote(participant->remoteParticipantPendingAuthenticationCursor, {0x05, 0x06, 0x07});
    EXPECT_EQ(snapshot(), "guid=\"0x00000005,0x00000006,0x00000007:0x000001C1\" " + SEPARATOR)
        << "a pending participant alone is not empty";

    addRemote(participant->remoteParticipantCursor, {0x20, 0x21, 0x22});
    // The pending record 0x05 was added before the registered 0x20, yet is expected after it: the
    // order comes from the table, not from the time of insertion.
    addRemote(participant->remoteParticipantPendingAuthenticationCursor, {0x08, 0x09, 0x0A}, 1);
    EXPECT_EQ(snapshot(), "guid=\"0x00000020,0x00000021,0x00000022:0x000001C1\" " + SEPARATOR +
                              "guid=\"0x00000005,0x00000006,0x00000007:0x000001C1\" " + SEPARATOR)
        << "registered first; an unregistered pending record is left out";
}

} // namespace
