// Decoding protected data through the security suite stand-in: the
// sender's crypto handle from its security record (main, else the next
// one), the local handle for this participant's own data, the decode of
// whole messages and of secure submessages of both categories, and the
// refusal of senders without record or handle.
#include "pres/participant/ParticipantDecode.h"

#include <gtest/gtest.h>
#include <string.h>

#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/LogFixture.h"
#include "osapi/utility/RateLimiter.h"
#include "support/SecuritySuiteStandIn.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/table/Cursor.h"

namespace {

class ParticipantDecodeTest : public participanttest::ParticipantFixture {
protected:
    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    const PRESParticipantSecurity *securityBlock() override
    {
        security_ = suite_.block(attributes());
        return &security_;
    }
    virtual uint32_t attributes() { return 0; }

    void SetUp() override
    {
        ParticipantFixture::SetUp();
        if (HasFatalFailure()) return;
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    }

    void addSecurityRecord(const MIGRtpsGuidPrefix &prefix, uint32_t kind, void *cryptoHandle)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.cryptoHandle = cryptoHandle;
        rw.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        const PRESRemoteParticipantSecurityRO readOnly = {};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, "test", 0, "test", worker_);
        ASSERT_NE(cursor, nullptr);
        VRAKWeakReference reference = {};
        void *area =
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, nullptr, &reference, &key, &readOnly, nullptr);
        ASSERT_NE(area, nullptr);
        memcpy(area, &rw, sizeof(rw));
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    int32_t decode(int32_t wholeMessage, const MIGRtpsGuidPrefix &sender)
    {
        decoded_ = {77, message_};
        return PRESParticipant_decode(participant, &decoded_, &messageBuffer_, wholeMessage, &sender, worker_);
    }

    MIGRtpsGuidPrefix self() const
    {
        return {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    }

    securitysuite::StandIn suite_;
    PRESParticipantSecurity security_;
    char message_[8] = {};
    VRAKBuffer messageBuffer_ = {8, message_};
    VRAKBuffer decoded_ = {};
    int remoteHandle_ = 9;
    int pendingHandle_ = 10;
    const MIGRtpsGuidPrefix remote_ = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C};
};

TEST_F(ParticipantDecodeTest, OwnDataIsDecodedWithTheLocalHandleTwice)
{
    ASSERT_EQ(1, decode(1, self())) << logtest::allLogged();
    ASSERT_EQ(1u, suite_.decodeHandles.size());
    EXPECT_EQ(&suite_.cryptoHandle, suite_.decodeHandles[0].first);
    EXPECT_EQ(&suite_.cryptoHandle, suite_.decodeHandles[0].second);
    EXPECT_EQ(suite_.decodedBytes, decoded_.pointer);
    EXPECT_EQ(4, decoded_.length);
}

TEST_F(ParticipantDecodeTest, WholeMessageUsesTheSendersMainRecordElseItsNextOne)
{
    addSecurityRecord(remote_, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, &pendingHandle_);
    ASSERT_EQ(1, decode(1, remote_)) << logtest::allLogged();
    EXPECT_EQ(&pendingHandle_, suite_.decodeHandles.back().second);
    addSecurityRecord(remote_, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, &remoteHandle_);
    ASSERT_EQ(1, decode(1, remote_)) << logtest::allLogged();
    EXPECT_EQ(&suite_.cryptoHandle, suite_.decodeHandles.back().first);
    EXPECT_EQ(&remoteHandle_, suite_.decodeHandles.back().second);
}

TEST_F(ParticipantDecodeTest, SubmessagesOfBothCategoriesGoToTheirDecode)
{
    addSecurityRecord(remote_, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, &remoteHandle_);
    struct Case {
        int32_t category;
        const char *operation;
    } cases[] = {{1, "decodeWriterSubmessage"}, {2, "decodeReaderSubmessage"}};
    for (const Case &c : cases) {
        suite_.preprocessCategory = c.category;
        const size_t before = suite_.count(c.operation);
        ASSERT_EQ(1, decode(0, remote_)) << logtest::allLogged();
        EXPECT_EQ(before + 1, suite_.count(c.operation));
        /* Preprocessing got the local and the sender's handle; the decode
         * the two handles preprocessing gave. */
        const size_t n = suite_.decodeHandles.size();
        EXPECT_EQ(&remoteHandle_, suite_.decodeHandles[n - 2].second);
        EXPECT_EQ(&suite_.firstSubmessageHandle, suite_.decodeHandles[n - 1].first);
        EXPECT_EQ(&suite_.secondSubmessageHandle, suite_.decodeHandles[n - 1].second);
    }
}

/* Each failure of the suite refuses the data, logged once, and leaves
 * nothing decoded. */
TEST_F(ParticipantDecodeTest, SuiteFailuresLeaveNothingDecoded)
{
    addSecurityRecord(remote_, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, &remoteHandle_);
    struct Case {
        int32_t whole;
        int32_t message, preprocess, category, submessage;
        const char *expected;
    } cases[] = {
        {1, 0, 1, 1, 1, "RTPS message from remote DP"},
        {0, 1, 0, 1, 1, "Interceptor submessage from remote DP"},
        {0, 1, 1, 3, 1, "Unknown secure submessage category."},
        {0, 1, 1, 1, 0, "DR submessage from remote DP"},
        {0, 1, 1, 2, 0, "DW submessage from remote DP"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        suite_.decodeMessageAnswer = c.message;
        suite_.preprocessAnswer = c.preprocess;
        suite_.preprocessCategory = c.category;
        suite_.decodeSubmessageAnswer = c.submessage;
        EXPECT_EQ(0, decode(c.whole, remote_)) << c.expected;
        EXPECT_EQ(nullptr, decoded_.pointer);
        EXPECT_EQ(0, decoded_.length);
        EXPECT_EQ(1, logtest::countLogged(c.expected)) << logtest::allLogged();
    }
}

TEST_F(ParticipantDecodeTest, UnknownOrUnauthorizedSendersAreRefused)
{
    EXPECT_EQ(0, decode(1, remote_));
    EXPECT_TRUE(logtest::logged("key in \"remoteParticipant\" table.")) << logtest::allLogged();
    EXPECT_EQ(0, decode(0, remote_));
    addSecurityRecord(remote_, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, nullptr);
    logtest::clearCaptured();
    EXPECT_EQ(0, decode(1, remote_));
    EXPECT_TRUE(logtest::logged("that's not yet authorized.")) << logtest::allLogged();
    EXPECT_EQ(0, decode(0, remote_));
    EXPECT_EQ(0u, suite_.count("decodeRtpsMessage"));
    EXPECT_EQ(0u, suite_.count("preprocessSecureSubmessage"));
    EXPECT_EQ(nullptr, decoded_.pointer);
}

class ParticipantDecodeWithoutHandleTest : public ParticipantDecodeTest {
protected:
    uint32_t attributes() override { return PRES_PARTICIPANT_SECURITY_ATTRIBUTE_DECODE_WITHOUT_CRYPTO_HANDLE; }
};

/* The governance lets whole messages of senders without crypto handle be
 * decoded without a remote handle: each such decode is a warning.
 * Submessages of such senders are still refused. */
TEST_F(ParticipantDecodeWithoutHandleTest, WholeMessagesOnlyAndWarnedEachTime)
{
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(1, decode(1, remote_)) << logtest::allLogged();
        EXPECT_EQ(nullptr, suite_.decodeHandles.back().second);
    }
    EXPECT_EQ(2, logtest::countLogged("without its crypto handle")) << logtest::allLogged();
    addSecurityRecord(remote_, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, nullptr);
    ASSERT_EQ(1, decode(1, remote_));
    EXPECT_EQ(3, logtest::countLogged("without its crypto handle"));
    EXPECT_EQ(0, decode(0, remote_));
    EXPECT_EQ(0u, suite_.count("preprocessSecureSubmessage"));
}

/* Any peer can send messages without a crypto handle at line rate: the
 * warning goes through the limiter of lines about outside input, so a
 * flood costs at most its burst per window (two windows at most pass
 * during the loop), while every message is still decoded. */
TEST_F(ParticipantDecodeWithoutHandleTest, WarningOfAFloodIsRateLimited)
{
    const int messages = 3 * (int)ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST;
    for (int i = 0; i < messages; ++i) {
        ASSERT_EQ(1, decode(1, remote_)) << logtest::allLogged();
    }
    const int warned = logtest::countLogged("without its crypto handle");
    EXPECT_GE(warned, (int)ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST) << logtest::allLogged();
    EXPECT_LE(warned, 2 * (int)ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST) << logtest::allLogged();
    EXPECT_EQ((size_t)messages, suite_.count("decodeRtpsMessage"));
}

} // namespace
