// Security of matched remote endpoints with the security plug-in stand-in:
// the permission check by the local endpoint's mask bits, the
// registration once per match with count + 1 handle pairs, the local
// participant's own handles for a local-to-local match, and the failures
// (no MAIN record, refused match, exhausted or too small state buffers).
#include "pres/participant/MatchedEndpointSecurity.h"

#include <gtest/gtest.h>

#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using securitystatetest::SecurityFixture;

using securitystatetest::REMOTE;
const MIGRtpsGuid REMOTE_READER = {0x1111, 0x2222, 0x3333, 0x00000104};
const MIGRtpsGuid REMOTE_WRITER = {0x1111, 0x2222, 0x3333, 0x00000102};
constexpr uint32_t VALID = PRES_ENDPOINT_SECURITY_MASK_VALID;

class MatchedEndpointTest : public SecurityFixture {
protected:
    PRESInterceptorHandleState *state_ = nullptr;
    PRESInterceptorHandleStatePoolChoice pool_{};
    PRESMatchedEndpointSecurityAttributes local_{0, nullptr};
    PRESReturnCode_t reason_ = PRES_RETURN_OK;

    void SetUp() override
    {
        SecurityFixture::SetUp();
        if (HasFatalFailure()) return;
        pool_.pool = participant->interceptorStatePool;
        participant->security.localCryptoHandle = handle(0x1C);
    }
    void TearDown() override
    {
        PRESInterceptorHandleState_return(state_, participant != nullptr ? participant->interceptorStatePool : nullptr);
        SecurityFixture::TearDown();
    }

    void knowRemote(void *permissions = handle(0x52))
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
        rw.cryptoHandle = handle(0x53);
        rw.remotePermissionsHandle = permissions;
        rw.sharedSecretHandle = handle(0x54);
        addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, rw);
    }

    int32_t match(const MIGRtpsGuid &remote, uint32_t count = 1, int32_t force = 0)
    {
        return PRESParticipant_processMatchedRemoteEndpointSecurity(participant, &reason_, &state_, &pool_, &remote,
                                                                    &local_, nullptr, force, count, worker_);
    }
};

struct MaskCase {
    const char *name;
    uint32_t mask;
    bool writer; /* the remote endpoint */
    bool checked;
};

const MaskCase MASK_CASES[] = {
    {"ReadProtectedChecksReaders", VALID | PRES_ENDPOINT_SECURITY_MASK_READ_PROTECTED, false, true},
    {"ReadProtectedLeavesWriters", VALID | PRES_ENDPOINT_SECURITY_MASK_READ_PROTECTED, true, false},
    {"WriteProtectedChecksWriters", VALID | PRES_ENDPOINT_SECURITY_MASK_WRITE_PROTECTED, true, true},
    {"WriteProtectedLeavesReaders", VALID | PRES_ENDPOINT_SECURITY_MASK_WRITE_PROTECTED, false, false},
    {"WithoutValidBitNothingIsChecked",
     PRES_ENDPOINT_SECURITY_MASK_READ_PROTECTED | PRES_ENDPOINT_SECURITY_MASK_WRITE_PROTECTED, false, false},
};

class PermissionByMask : public MatchedEndpointTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(PermissionByMask, ChecksOnlyWhatTheMaskProtects)
{
    const MaskCase &k = GetParam();
    knowRemote();
    local_.mask = k.mask;
    EXPECT_EQ(match(k.writer ? REMOTE_WRITER : REMOTE_READER), 1) << logtest::allLogged();
    ASSERT_EQ(standIn.count("checkLocalEndpointMatch"), k.checked ? 1 : 0);
    if (k.checked) {
        const securityplugin::Call call = standIn.copyCalls().front();
        EXPECT_EQ(call.handle, 0x52u) << "the remote participant's permissions";
        EXPECT_EQ(call.value, k.writer ? 2 : 1) << "endpoint kind";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PermissionByMask, ::testing::ValuesIn(MASK_CASES),
                         [](const ::testing::TestParamInfo<MaskCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(MatchedEndpointTest, ARefusedOrUncheckableMatchFails)
{
    local_.mask = VALID | PRES_ENDPOINT_SECURITY_MASK_READ_PROTECTED;
    knowRemote(nullptr);
    EXPECT_EQ(match(REMOTE_READER), 0);
    EXPECT_EQ(reason_, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("permissions handle for check_local_endpoint_match")) << logtest::allLogged();
    EXPECT_EQ(state_, nullptr);
}

TEST_F(MatchedEndpointTest, RegistersOnceAndFillsCountPlusOnePairs)
{
    knowRemote();
    local_.cryptoHandle = handle(0x60);
    ASSERT_EQ(match(REMOTE_READER, 1), 1) << logtest::allLogged();
    ASSERT_NE(state_, nullptr);
    ASSERT_EQ(standIn.count("registerMatchedRemoteEndpoint"), 1);
    ASSERT_NE(state_->remoteEndpointHandle, nullptr);
    EXPECT_EQ(state_->pairCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(state_->pairs[i].endpointHandle, state_->remoteEndpointHandle);
        EXPECT_EQ(state_->pairs[i].participantHandle, handle(0x53));
        EXPECT_EQ(state_->pairs[i].submessageNode.handle, state_->remoteEndpointHandle);
        EXPECT_EQ(state_->pairs[i].submessageNode.node.inlineList, nullptr) << "listed by no protocol endpoint yet";
    }
    void *registered = state_->remoteEndpointHandle;
    PRESInterceptorHandleState *kept = state_;
    ASSERT_EQ(match(REMOTE_READER, 1), 1);
    EXPECT_EQ(standIn.count("registerMatchedRemoteEndpoint"), 1) << "registered once per match";
    EXPECT_EQ(state_, kept);
    EXPECT_EQ(state_->remoteEndpointHandle, registered);
}

TEST_F(MatchedEndpointTest, ALocalMatchUsesTheParticipantsOwnHandles)
{
    local_.mask = VALID | PRES_ENDPOINT_SECURITY_MASK_WRITE_PROTECTED;
    local_.cryptoHandle = handle(0x60);
    const MIGRtpsGuid localWriter = {0x0A, 0x0B, 0x0C, 0x00000102};
    ASSERT_EQ(match(localWriter), 1) << logtest::allLogged();
    ASSERT_EQ(standIn.count("checkLocalEndpointMatch"), 1);
    EXPECT_EQ(standIn.copyCalls().front().handle, 0x1Eu) << "the local permissions";
    EXPECT_EQ(state_->pairs[0].participantHandle, handle(0x1C));
    EXPECT_EQ(standIn.copyCalls().back().handle, 0x1Cu) << "registered with the local crypto handle";
}

TEST_F(MatchedEndpointTest, NothingToRegisterLeavesTheMatchWithoutState)
{
    const MIGRtpsGuid localWriter = {0x0A, 0x0B, 0x0C, 0x00000102};
    participant->security.localCryptoHandle = nullptr;
    EXPECT_EQ(match(localWriter), 1);
    EXPECT_EQ(state_, nullptr);
    EXPECT_TRUE(standIn.copyCalls().empty());
}

TEST_F(MatchedEndpointTest, AMissingSecurityRecordIsNotFound)
{
    EXPECT_EQ(match(REMOTE_READER), 0);
    EXPECT_EQ(reason_, PRES_RETURN_NOT_FOUND);
}

TEST_F(MatchedEndpointTest, AFailedRegistrationKeepsTheStateWithTheMatch)
{
    knowRemote();
    local_.cryptoHandle = handle(0x60);
    standIn.results["registerMatchedRemoteEndpoint"] = 0;
    EXPECT_EQ(match(REMOTE_READER), 0);
    ASSERT_NE(state_, nullptr) << "the state stays with the match";
    EXPECT_EQ(state_->remoteEndpointHandle, nullptr);
    standIn.results.erase("registerMatchedRemoteEndpoint");
    EXPECT_EQ(match(REMOTE_READER), 1) << "a later call registers";
    EXPECT_NE(state_->remoteEndpointHandle, nullptr);
}

TEST_F(MatchedEndpointTest, MorePairsThanTheBufferHoldsAreRefused)
{
    knowRemote();
    local_.cryptoHandle = handle(0x60);
    EXPECT_EQ(match(REMOTE_WRITER, 2), 0) << "the participant's buffer holds two pairs";
    EXPECT_EQ(standIn.count("registerMatchedRemoteEndpoint"), 0);
    ASSERT_NE(state_, nullptr);
    EXPECT_EQ(state_->pairCapacity, 2u);
    EXPECT_EQ(match(REMOTE_WRITER, 1), 1) << logtest::allLogged();
    EXPECT_EQ(state_->pairCount, 2u);
}

TEST_F(MatchedEndpointTest, AWritersOwnPoolHoldsItsSessionsAndOutlivesTheWriter)
{
    knowRemote();
    local_.cryptoHandle = handle(0x60);
    PRESInterceptorHandleStatePool *own = PRESInterceptorHandleStatePool_new(3);
    ASSERT_NE(own, nullptr);
    pool_ = PRESInterceptorHandleStatePool_choice(own);
    ASSERT_EQ(match(REMOTE_READER, 3), 1) << logtest::allLogged();
    ASSERT_NE(state_, nullptr);
    EXPECT_EQ(state_->ownPool, own);
    EXPECT_EQ(state_->pairCapacity, 4u) << "one pair per session and one more";
    EXPECT_EQ(state_->pairCount, 4u);
    EXPECT_EQ(PRESInterceptorHandleStatePool_getOutstanding(own), 1);
    /* The writer goes first; the state (a match record freed later) still
     * returns to its pool, whose last share then deletes it (no leak under
     * ASan). */
    PRESInterceptorHandleStatePool_release(own);
    PRESInterceptorHandleState_return(state_, participant->interceptorStatePool);
    state_ = nullptr;
    EXPECT_EQ(PRESInterceptorHandleStatePool_new(0), nullptr) << "a writer has at least one session";
}

TEST_F(MatchedEndpointTest, WithoutPluginsNothingIsTouched)
{
    participant->security.pluginSuite = nullptr;
    EXPECT_EQ(match(REMOTE_READER), 1);
    EXPECT_EQ(state_, nullptr);
    participant->security.pluginSuite = &suite_;
}

} // namespace
