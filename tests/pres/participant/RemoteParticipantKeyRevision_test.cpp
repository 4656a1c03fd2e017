// The key revision cycle with the security plug-in stand-in and a channel
// table that records what is matched, written and re-protected: nothing
// to do without history or crypto handle; the retransform window of the
// kept revisions; activation at once when nobody is told (no record, only
// a re-authentication record, an unmatched reader); our own vendor gets the
// key revision tokens, others fresh crypto tokens; the acknowledgement
// check posted; a failed write ends the visit without activation; created,
// sent, acknowledged and activated once.
#include "pres/participant/RemoteParticipantKeyRevision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "pres/participant/ParticipantAuthenticationEvents.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "pres/participant/RemoteParticipantSecurityStatus.h"
#include "support/LogFixture.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

namespace {

using securitystatetest::SecurityFixture;

const MIGRtpsGuidPrefix OWN_VENDOR = {0x1111, 1, 1};
const MIGRtpsGuidPrefix OTHER_VENDOR = {0x2222, 1, 1};
using securitystatetest::CHECK_KEY_REVISION_ACK;

/* What the channel table was asked. */
struct ChannelRecord {
    std::set<uint32_t> matchedHosts; /* hostId of prefixes whose reader is matched */
    std::vector<uint32_t> retransformed;
    int stored = 0;
    std::vector<std::string> writes; /* "<serviceId>@<hostId>:<token>" */
    int revisedState = 0;
    int live = 0; /* samples lent and not given back */
    uint32_t nextSn = 100;
    bool failWrite = false;
    securityplugin::TokenSample samples[8]{};
    int used = 0;
};

ChannelRecord &rec(void *context) { return *static_cast<ChannelRecord *>(context); }

const PRESKeyRevisionChannel CHANNEL = {
    .context = nullptr,
    .isSecureVolatileReaderMatched = [](void *c, const MIGRtpsGuidPrefix *p, VRAKWorker *) noexcept -> int32_t {
        return rec(c).matchedHosts.count(p->hostId) != 0;
    },
    .retransformSamples = [](void *c, uint32_t revision, VRAKWorker *) noexcept -> int32_t {
        rec(c).retransformed.push_back(revision);
        return 1;
    },
    .storeKeyRevisionCryptoTokens = [](void *c, VRAKWorker *) noexcept -> int32_t { return ++rec(c).stored, 1; },
    .getSample = [](void *c, uint32_t, VRAKWorker *) noexcept -> void * {
        ChannelRecord &r = rec(c);
        if (r.used == 8) return nullptr;
        ++r.live;
        return &r.samples[r.used++];
    },
    .returnSample = [](void *c, void *, uint32_t, VRAKWorker *) noexcept { --rec(c).live; },
    .stamp = [](void *c, uint32_t serviceId, const MIGRtpsGuidPrefix *p, void *, VRAKWorker *) noexcept -> int32_t {
        rec(c).writes.push_back("stamp " + std::to_string(serviceId) + "@" + std::to_string(p->hostId));
        return 1;
    },
    .write = [](void *c, VRAKSequenceNumber *sn, uint32_t serviceId, const MIGRtpsGuidPrefix *p, void *sample,
                VRAKWorker *) noexcept -> int32_t {
        ChannelRecord &r = rec(c);
        if (r.failWrite) return 0;
        r.writes.push_back(std::to_string(serviceId) + "@" + std::to_string(p->hostId) + ":" +
                           securityplugin::tokenText(sample));
        *sn = VRAKSequenceNumber{0, r.nextSn++};
        return 1;
    },
    .sendRevisedInterceptorState = [](void *c, const MIGRtpsGuidPrefix *, VRAKWorker *) noexcept -> int32_t {
        return ++rec(c).revisedState, 1;
    },
};

class KeyRevisionTest : public SecurityFixture {
protected:
    ChannelRecord record_;
    PRESKeyRevisionChannel channel_ = CHANNEL;

    void SetUp() override
    {
        SecurityFixture::SetUp();
        if (HasFatalFailure()) return;
        channel_.context = &record_;
        participant->security.localCryptoHandle = handle(0x1C);
        participant->keyRevisionMaxHistoryDepth = 14;
        participant->hasProtectedReliableWriter = 1;
        participant->maxKeyRedistributionDelay = ORXNtpTime{5, 0};
    }
    void TearDown() override
    {
        /* The held message and the records' samples were the table's. */
        participant->security.keyRevisionMessage = nullptr;
        SecurityFixture::TearDown();
    }

    VRAKWeakReference know(const MIGRtpsGuidPrefix &prefix, uint32_t kind, uint16_t vendor, bool matched = true)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
        rw.cryptoHandle = handle(prefix.hostId);
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        PRESRemoteParticipantSecurityRO readOnly{};
        readOnly.vendorId = vendor;
        if (matched) record_.matchedHosts.insert(prefix.hostId);
        return addRecord(participant->remoteParticipantSecurityThirdCursor, &key, &readOnly, &rw, sizeof(rw));
    }

    int32_t cycle() { return PRESParticipant_createAndSendKeyRevision(participant, &channel_, worker_); }
};

TEST_F(KeyRevisionTest, NothingToDoWithoutHistoryOrCryptoHandle)
{
    participant->keyRevisionMaxHistoryDepth = 0;
    EXPECT_EQ(cycle(), 1);
    participant->keyRevisionMaxHistoryDepth = 14;
    participant->security.localCryptoHandle = nullptr;
    EXPECT_EQ(cycle(), 1);
    EXPECT_TRUE(standIn.copyCalls().empty());
    EXPECT_EQ(participant->latestCreatedKeyRevision, 0u);
    EXPECT_TRUE(record_.retransformed.empty());
}

TEST_F(KeyRevisionTest, WithNobodyToTellTheRevisionIsActiveAtOnce)
{
    know(OWN_VENDOR, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, MIG_RTPS_VENDOR_OWN);
    know(OTHER_VENDOR, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0x0110, false);
    ASSERT_EQ(cycle(), 1) << logtest::allLogged();
    EXPECT_EQ(participant->latestCreatedKeyRevision, 1u);
    EXPECT_EQ(participant->latestActivatedKeyRevision, 1u);
    EXPECT_TRUE(record_.writes.empty());
    EXPECT_EQ(generator_.count(CHECK_KEY_REVISION_ACK), 0);
    EXPECT_EQ(record_.stored, 1);
}

TEST_F(KeyRevisionTest, RetransformsTheRevisionThatLeavesTheKeptHistory)
{
    const struct {
        uint32_t current;
        int32_t protectedWriter;
        std::vector<uint32_t> retransformed;
        int32_t kept;
    } cases[] = {{6, 1, {}, 8}, {7, 1, {0}, 8}, {13, 1, {6}, 8}, {0, 0, {0}, 1}, {4, 0, {4}, 1}};
    for (const auto &k : cases) {
        record_.retransformed.clear();
        participant->hasProtectedReliableWriter = k.protectedWriter;
        participant->latestCreatedKeyRevision = k.current;
        participant->latestActivatedKeyRevision = k.current;
        ASSERT_EQ(cycle(), 1);
        EXPECT_EQ(record_.retransformed, k.retransformed) << "current " << k.current;
        EXPECT_EQ(standIn.copyCalls().back().slot, "activateLocalKeyRevision");
    }
    int kept = 0;
    for (const securityplugin::Call &c : standIn.copyCalls()) {
        if (c.slot == "createLocalKeyRevision") kept = c.value;
    }
    EXPECT_EQ(kept, 1) << "without a protected reliable writer the plug-in keeps one revision";
    EXPECT_EQ(participant->keyRevisionHistoryFilled, 1);
}

TEST_F(KeyRevisionTest, OwnVendorGetsKeyRevisionTokensOthersFreshCryptoTokens)
{
    const VRAKWeakReference other = know(OTHER_VENDOR, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0x0110);
    know(OWN_VENDOR, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, MIG_RTPS_VENDOR_OWN);
    ASSERT_EQ(cycle(), 1) << logtest::allLogged();
    std::multiset<std::string> writes(record_.writes.begin(), record_.writes.end());
    EXPECT_EQ(writes, (std::multiset<std::string>{"7@4369:key-revision:1", "stamp 3@8738", "3@8738:crypto-tokens:28"}));
    const auto stamped = std::find(record_.writes.begin(), record_.writes.end(), "stamp 3@8738");
    ASSERT_NE(stamped, record_.writes.end());
    EXPECT_EQ(*std::next(stamped), "3@8738:crypto-tokens:28") << "stamped for its one reader, then written";
    EXPECT_EQ(record_.revisedState, 1) << "only for the other vendor";
    EXPECT_EQ(participant->latestActivatedKeyRevision, 0u) << "active only once acknowledged";
    EXPECT_EQ(participant->requiredKeyRevision[1], 102u) << "the last message was 101";
    ASSERT_EQ(generator_.count(CHECK_KEY_REVISION_ACK), 1);
    EXPECT_EQ(generator_.posts.back().time.sec, clock.now.sec + 5);
    EXPECT_EQ(generator_.posts.back().as<PRESParticipantCheckKeyRevisionAckCookie>().cancelled, 0u);
    PRESRemoteParticipantSecurityRW rw;
    ASSERT_TRUE(readSecurity(other, &rw));
    EXPECT_NE(rw.participantCryptoTokensMessage, nullptr) << "kept with the record";

    /* The next revision replaces the held crypto tokens. */
    participant->latestActivatedKeyRevision = participant->latestCreatedKeyRevision;
    ASSERT_EQ(cycle(), 1);
    EXPECT_EQ(record_.live, 2) << "the held key revision message and one crypto tokens sample";
}

TEST_F(KeyRevisionTest, CreatedSentAcknowledgedAndActivatedOnce)
{
    know(OWN_VENDOR, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, MIG_RTPS_VENDOR_OWN);
    ASSERT_EQ(cycle(), 1);
    const VRAKSequenceNumber sentSn = {0, 100}, ackBase = {0, 101};
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESParticipant_updateRemoteParticipantSecureVolatileAckState(participant, &reason, &OWN_VENDOR, nullptr,
                                                                            &ackBase, worker_),
              1);
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &sentSn, worker_), 1);
    EXPECT_EQ(participant->latestActivatedKeyRevision, 0u) << "the message itself is not yet acknowledged";
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &ackBase, worker_), 1);
    EXPECT_EQ(participant->latestActivatedKeyRevision, 1u);
    EXPECT_EQ(PRESParticipant_activateLatestKeyRevisionIfFullyAcked(participant, &ackBase, worker_), 1);
    EXPECT_EQ(standIn.count("activateLocalKeyRevision"), 1) << "once";
    EXPECT_EQ(generator_.count(CHECK_KEY_REVISION_ACK), 2) << "the check and its cancellation";
}

TEST_F(KeyRevisionTest, AFailedWriteEndsTheVisitWithoutActivation)
{
    know(OWN_VENDOR, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, MIG_RTPS_VENDOR_OWN);
    record_.failWrite = true;
    EXPECT_EQ(cycle(), 0);
    EXPECT_EQ(participant->latestCreatedKeyRevision, 1u) << "created, not sent";
    EXPECT_EQ(participant->latestActivatedKeyRevision, 0u);
    EXPECT_EQ(generator_.count(CHECK_KEY_REVISION_ACK), 0);
    EXPECT_EQ(standIn.copyCalls().back().text, "ORX:Crypto failed to send key revision");
}

TEST_F(KeyRevisionTest, ARefusedCreationChangesNothing)
{
    standIn.results["createLocalKeyRevision"] = 0;
    EXPECT_EQ(cycle(), 0);
    EXPECT_EQ(participant->latestCreatedKeyRevision, 0u);
    EXPECT_EQ(record_.stored, 0);
}

} // namespace
