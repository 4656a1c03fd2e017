/* Match security through a service with security: the encode and decode
 * hooks over the interceptor stand-in (framing read back), and the
 * acknowledgement of sent key material over match records of the service's
 * tables (pending flags, re-evaluation events, entries left behind). */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "PsRemoteEndpointFixture.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/events/PsWriterRemoteReaderAck.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/PsServiceSecurityStandIn.h"
#include "support/SecuritySuiteStandIn.h"
#include "vrak/table/Cursor.h"

namespace {

const MIGRtpsGuidPrefix PEER_A = {0x11, 0x22, 0x33};
const MIGRtpsGuidPrefix PEER_B = {0x0A, 0x0B, 0x0C};
const uint32_t LOCAL_WRITER = 0x00000502;

MIGRtpsGuid guidOf(const MIGRtpsGuidPrefix &p, uint32_t objectId)
{
    return MIGRtpsGuid{p.hostId, p.appId, p.instanceId, objectId};
}

class MatchSecurityTest : public RemoteEndpointTest {
protected:
    void startSecure()
    {
        ASSERT_TRUE(startSecureService()) << logtest::allLogged();
        ASSERT_EQ(service_->core.sentKeyMaterialListReady, 1);
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
        savedContext_ = worker_->activityContext;
        memset(&context_, 0, sizeof(context_));
        worker_->activityContext = &context_;
    }

    void TearDown() override
    {
        if (service_ != nullptr) service_->core.interceptor = nullptr;
        if (worker_ != nullptr && worker_->activityContext == &context_) worker_->activityContext = savedContext_;
        RemoteEndpointTest::TearDown();
    }

    ORXOsapiContext context_{};
    ORXOsapiContext *savedContext_ = nullptr;

    /* A writer match with a remote reader; its weak reference. */
    VRAKWeakReference addWriterMatch(const MIGRtpsGuid &remote, uint32_t remoteSlot, int32_t requiresRemote = 0,
                                     int32_t received = 0)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
            service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0], &cursor, nullptr, worker_));
        PRESPsServiceMatchingKey key;
        memset(&key, 0, sizeof(key));
        key.remoteGuid = remote;
        key.localObjectId = LOCAL_WRITER;
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        /* Distinct stand-in references of the remote row: the events
         * they name are told apart by them. */
        ro.remoteEndpointRef.manager = reinterpret_cast<VRAKWeakReferenceManager *>(this);
        ro.remoteEndpointRef.slot = remoteSlot;
        VRAKWeakReference ref{};
        int32_t existed = 0;
        auto *rw = static_cast<PRESPsServiceMatchingRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, &ref, &key, &ro, nullptr));
        EXPECT_NE(rw, nullptr);
        if (rw != nullptr) {
            rw->_pendingSentKeyMaterialInfo = 1;
            rw->_requiresRemoteKeyMaterial = requiresRemote;
            rw->_receivedKeyMaterial = received;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return ref;
    }

    PRESPsServiceMatchingRW writerMatch(const MIGRtpsGuid &remote)
    {
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
            service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0], &cursor, nullptr, worker_));
        const PRESPsServiceMatchingKey key = {remote, LOCAL_WRITER};
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) &&
                    VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, sizeof(rw), 0, 0));
        VRAKCursor_finish(cursor);
        return rw;
    }

    void removeWriterMatch(const MIGRtpsGuid &remote)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
            service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0], &cursor, nullptr, worker_));
        const PRESPsServiceMatchingKey key = {remote, LOCAL_WRITER};
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) &&
                    VRAKCursor_removeRecord(cursor, nullptr, nullptr));
        VRAKCursor_finish(cursor);
        for (int i = 0; i < 4; ++i) cleanup();
    }

    bool add(int32_t kind, const MIGRtpsGuid &remote, uint32_t sn, const VRAKWeakReference &match)
    {
        const VRAKSequenceNumber s = {0, sn};
        return PRESPsService_addPendingSentKeyMaterialInfo(service_, kind, &remote, &s, &match, worker_) != nullptr;
    }

    int32_t listed() { return PRESPsSentKeyMaterialList_count(&service_->core.sentKeyMaterialList); }

    size_t reevaluations() { return postsTo(PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD); }
};

/* ---- Acknowledged key material ---- */

TEST_F(MatchSecurityTest, anAcknowledgementUpToNClearsTheEntriesBelowNAndPostsTheirReevaluation)
{
    startSecure();
    const MIGRtpsGuid r1 = guidOf(PEER_A, 0x107), r2 = guidOf(PEER_A, 0x207), r3 = guidOf(PEER_A, 0x307);
    const MIGRtpsGuid other = guidOf(PEER_B, 0x107);
    const VRAKWeakReference m1 = addWriterMatch(r1, 1), m2 = addWriterMatch(r2, 2), m3 = addWriterMatch(r3, 3);
    const VRAKWeakReference mo = addWriterMatch(other, 4);
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, r1, 1, m1));
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, r2, 9, m2));
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, r3, 10, m3));
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, other, 2, mo));
    /* An equal entry is refused and the list stays as it was. */
    EXPECT_FALSE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, r2, 9, m2));
    EXPECT_TRUE(logtest::logged("Pending key material info."));
    ASSERT_EQ(listed(), 4);

    const VRAKSequenceNumber firstUnacked = {0, 10};
    ASSERT_EQ(PRESPsService_onSecureVolatileRemoteReaderAcknowledged(service_, &PEER_A, &firstUnacked, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(writerMatch(r1)._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(writerMatch(r2)._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(writerMatch(r3)._pendingSentKeyMaterialInfo, 1) << "message 10 is not acknowledged yet";
    EXPECT_EQ(writerMatch(other)._pendingSentKeyMaterialInfo, 1) << "another participant's entry";
    EXPECT_EQ(listed(), 2);
    ASSERT_EQ(reevaluations(), 2u);
    for (const Recorder::Post &p : recorder_.posts) {
        EXPECT_TRUE(p.payload.recordRef.slot == 1 || p.payload.recordRef.slot == 2);
        EXPECT_EQ(p.payload.objectId & 0xFFu, 0x07u) << "the remote reader's object id";
    }
    EXPECT_TRUE(logtest::logged("Successfully completed keys exchange with remote"));

    /* Acknowledging again changes nothing. */
    ASSERT_EQ(PRESPsService_onSecureVolatileRemoteReaderAcknowledged(service_, &PEER_A, &firstUnacked, worker_), 1);
    EXPECT_EQ(listed(), 2);
    EXPECT_EQ(reevaluations(), 2u);
}

TEST_F(MatchSecurityTest, aMatchStillWaitingForRemoteKeysIsClearedButNotReevaluated)
{
    startSecure();
    const MIGRtpsGuid waiting = guidOf(PEER_A, 0x107), received = guidOf(PEER_A, 0x207);
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, waiting, 3, addWriterMatch(waiting, 1, 1, 0)));
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, received, 4, addWriterMatch(received, 2, 1, 1)));
    const VRAKSequenceNumber acked = {0, 4};
    ASSERT_EQ(PRESPsService_updateMatchesPendingSentKeyMaterial(service_, PRES_PS_SENT_KEY_MATERIAL_WRITER, &PEER_A,
                                                                &acked, worker_),
              1);
    EXPECT_EQ(writerMatch(waiting)._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(writerMatch(received)._pendingSentKeyMaterialInfo, 0);
    ASSERT_EQ(reevaluations(), 1u);
    EXPECT_EQ(recorder_.posts[0].payload.recordRef.slot, 2u) << "only the match that has the remote keys";
    EXPECT_EQ(listed(), 0);
}

TEST_F(MatchSecurityTest, anEntryOfARemovedMatchIsDroppedAndAnUnknownKindFails)
{
    startSecure();
    const MIGRtpsGuid gone = guidOf(PEER_A, 0x107);
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, gone, 1, addWriterMatch(gone, 1)));
    removeWriterMatch(gone);
    const VRAKSequenceNumber acked = {0, 1};
    EXPECT_EQ(PRESPsService_updateMatchesPendingSentKeyMaterial(service_, PRES_PS_SENT_KEY_MATERIAL_WRITER, &PEER_A,
                                                                &acked, worker_),
              1);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(reevaluations(), 0u);

    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_updateMatchesPendingSentKeyMaterial(service_, 3, &PEER_A, &acked, worker_), 0);
    EXPECT_TRUE(logtest::logged("Unexpected entity kind: 3.")) << logtest::allLogged();
}

TEST_F(MatchSecurityTest, anAcknowledgementOfZeroTakesNothing)
{
    startSecure();
    const MIGRtpsGuid r = guidOf(PEER_A, 0x107);
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, r, 1, addWriterMatch(r, 1)));
    const VRAKSequenceNumber zero = {0, 0};
    ASSERT_EQ(PRESPsService_onSecureVolatileRemoteReaderAcknowledged(service_, &PEER_A, &zero, worker_), 1);
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(writerMatch(r)._pendingSentKeyMaterialInfo, 1);
}

TEST_F(MatchSecurityTest, theReliableWritersReportOfASecureVolatileReaderReachesTheMatchesThroughAnEvent)
{
    startSecure();
    const MIGRtpsGuid r = guidOf(PEER_A, 0x107);
    ASSERT_TRUE(add(PRES_PS_SENT_KEY_MATERIAL_WRITER, r, 4, addWriterMatch(r, 1)));
    const MIGRtpsGuid secureReader = guidOf(PEER_A, PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER);
    const VRAKSequenceNumber firstUnacked = {0, 5};
    ASSERT_EQ(PRESPsService_writerSampleListenerOnFirstUnackedSnChangeByRemoteReader(
                  &service_->core.protocolListeners.writerSample, nullptr, &secureReader, &firstUnacked, worker_),
              1);
    ORXEventListener *ack = &service_->core.eventListeners[PRES_PS_SERVICE_SECURE_VOLATILE_ACK_RECORD].parent;
    ASSERT_EQ(recorder_.posts.size(), 1u);
    EXPECT_EQ(recorder_.posts[0].listener, ack);
    EXPECT_EQ(recorder_.posts[0].matchLength, (int32_t)sizeof(MIGRtpsGuidPrefix)) << "one pending per participant";
    EXPECT_EQ(listed(), 1) << "nothing changes before the event runs";

    /* The event thread runs it. */
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &recorder_.posts[0].payload, sizeof(PRESPsServiceSecureVolatileAckCookie));
    recorder_.posts.clear();
    ORXNtpTime t = {0, 0}, sn = {0, 0};
    EXPECT_EQ(ack->onEvent(ack, &t, &sn, &t, &t, &sn, &cookie, worker_), 0);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(writerMatch(r)._pendingSentKeyMaterialInfo, 0);
    EXPECT_EQ(reevaluations(), 1u);
}

/* ---- Encode and decode hooks ---- */

struct EncodeCase {
    uint32_t objectId;
    const char *slot;
};

TEST_F(MatchSecurityTest, theEncodeHookTakesTheOperationOfTheSendersKindAndFramesTheSubmessage)
{
    startSecure();
    pssecurity::StandIn standIn;
    service_->core.interceptor = &standIn.interceptor;
    MIGGeneratorSecurityEncoder &hook = service_->core.protocolListeners.encode;
    const EncodeCase cases[] = {{0x00000102, "encodeDataWriterSubmessage"},
                                {0x0000010C, "encodeDataWriterSubmessage"},
                                {0x0000013C, "encodeDataReaderSubmessage"},
                                {0x0000013D, "encodeDataReaderSubmessage"},
                                {0x00000107, "encodeDataReaderSubmessage"}};
    const char plainText[] = "\x15\x01\x08\x00plain-DATA-body";
    const VRAKBuffer plain[] = {{(int32_t)sizeof(plainText) - 1, const_cast<char *>(plainText)}};
    void *handle = reinterpret_cast<void *>(uintptr_t{42});
    const uint32_t categories = worker_->activityContext->categoryFlags;
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.slot);
        standIn.calls.clear();
        std::vector<char> room(256, 0);
        VRAKBuffer out = {0, room.data()};
        ASSERT_EQ(
            hook.encode(&hook, &out, (int32_t)room.size(), nullptr, plain, 1, c.objectId, handle, nullptr, 0, worker_),
            1);
        ASSERT_EQ(standIn.calls.size(), 1u);
        EXPECT_EQ(standIn.calls[0].slot, c.slot);
        EXPECT_EQ(standIn.calls[0].handle, handle);
        EXPECT_NE(standIn.calls[0].categories & ORX_LOG_CATEGORY_SECURITY, 0u) << "the Security category in the call";
        /* SEC_PREFIX, SEC_BODY, SEC_POSTFIX that give the plain octets back. */
        const securitystandin::Bytes framed(room.begin(), room.begin() + out.length);
        ASSERT_GT(framed.size(), 4u);
        EXPECT_EQ(framed[0], MIG_RTPS_SECURE_PREFIX);
        securitystandin::Bytes back;
        std::vector<uint32_t> keys;
        size_t next = 0;
        ASSERT_TRUE(securitystandin::decodeUnit(framed, 0, MIG_RTPS_SECURE_PREFIX, securitystandin::SUBMESSAGE_KEY,
                                                &back, &keys, &next));
        EXPECT_EQ(next, framed.size());
        EXPECT_EQ(std::string(back.begin(), back.end()), std::string(plainText, sizeof(plainText) - 1));
        EXPECT_EQ(keys, std::vector<uint32_t>{42u});
        EXPECT_EQ(std::string(room.data(), room.size()).find("plain-DATA"), std::string::npos) << "nothing in clear";
        EXPECT_EQ(worker_->activityContext->categoryFlags, categories) << "categories restored";
    }
    /* Too little room: refused, nothing reported as written. */
    std::vector<char> small(12, 0);
    VRAKBuffer out = {0, small.data()};
    EXPECT_EQ(hook.encode(&hook, &out, (int32_t)small.size(), nullptr, plain, 1, 0x102, handle, nullptr, 0, worker_),
              0);
    EXPECT_EQ(out.length, 0);
}

/* Without an interceptor nothing is encoded, so the generator drops what
 * it would have protected rather than send it plain. */
TEST_F(MatchSecurityTest, withoutAnInterceptorTheEncodeHookRefuses)
{
    startSecure();
    service_->core.interceptor = nullptr;
    MIGGeneratorSecurityEncoder &hook = service_->core.protocolListeners.encode;
    const char plainText[] = "\x15\x01\x08\x00plain-DATA-body";
    const VRAKBuffer plain[] = {{(int32_t)sizeof(plainText) - 1, const_cast<char *>(plainText)}};
    for (uint32_t objectId : {0x00000102u, 0x00000107u, 0u}) {
        std::vector<char> room(256, 0);
        VRAKBuffer out = {0, room.data()};
        int32_t index = 0;
        EXPECT_EQ(hook.encode(&hook, &out, (int32_t)room.size(), objectId == 0 ? &index : nullptr, plain, 1, objectId,
                              nullptr, nullptr, 0, worker_),
                  0)
            << objectId;
        EXPECT_EQ(out.length, 0);
        EXPECT_EQ(std::string(room.begin(), room.begin() + 4), std::string(4, '\0')) << "nothing written";
    }
}

TEST_F(MatchSecurityTest, aWholeMessageIsEncodedWithTheParticipantsOwnHandle)
{
    startSecure();
    pssecurity::StandIn standIn;
    service_->core.interceptor = &standIn.interceptor;
    void *own = reinterpret_cast<void *>(uintptr_t{77});
    participant_->security.localCryptoHandle = own;
    MIGGeneratorSecurityEncoder &hook = service_->core.protocolListeners.encode;
    std::string message(MIG_RTPS_HEADER_SIZE, 'H');
    message += "\x15\x01\x08\x00submessages";
    const VRAKBuffer plain[] = {{(int32_t)message.size(), message.data()}};
    std::vector<char> room(256, 0);
    VRAKBuffer out = {0, room.data()};
    int32_t index = 0;
    ASSERT_EQ(hook.encode(&hook, &out, (int32_t)room.size(), &index, plain, 1, 0, nullptr, nullptr, 0, worker_), 1);
    ASSERT_EQ(standIn.calls.size(), 1u);
    EXPECT_EQ(standIn.calls[0].slot, "encodeRtpsMessage");
    EXPECT_EQ(standIn.calls[0].handle, own) << "the participant's handle, not the generator's null";
    const securitystandin::Bytes framed(room.begin(), room.begin() + out.length);
    securitystandin::Bytes back;
    std::vector<uint32_t> keys;
    ASSERT_TRUE(securitystandin::decodeMessage(framed, &back, &keys));
    EXPECT_EQ(std::string(back.begin(), back.end()), message);
    participant_->security.localCryptoHandle = nullptr;
}

TEST_F(MatchSecurityTest, aFailedDecodeIsLoggedWithWhatIsDropped)
{
    startSecure();
    MIGInterpreterSecurityDecoder &hook = service_->core.protocolListeners.decode;
    char input[8] = {};
    const VRAKBuffer in = {(int32_t)sizeof(input), input};
    std::vector<char> room(64, 0);
    const struct {
        int32_t whole;
        const char *line;
    } cases[] = {{0, "submessage. Dropping the rest of the message."}, {1, "message. Dropping message."}};
    const uint32_t categories = worker_->activityContext->categoryFlags;
    for (const auto &c : cases) {
        logtest::clearCaptured();
        VRAKBuffer out = {5, room.data()};
        /* The participant has no plug-in suite: nothing decodes. */
        EXPECT_EQ(hook.decode(&hook, &out, (int32_t)room.size(), &in, c.whole, &PEER_A, worker_), 0);
        EXPECT_EQ(out.length, 0);
        EXPECT_TRUE(logtest::logged(c.line)) << logtest::allLogged();
        EXPECT_EQ(worker_->activityContext->categoryFlags, categories);
    }
    /* The match tables are free again after a submessage decode. */
    const MIGRtpsGuid r = guidOf(PEER_A, 0x107);
    addWriterMatch(r, 1);
    EXPECT_EQ(writerMatch(r)._pendingSentKeyMaterialInfo, 1);
}

TEST_F(MatchSecurityTest, aDecodedMessageOrSubmessageIsCopiedIntoTheInterpretersRoomWhenItFits)
{
    startSecure();
    securitysuite::StandIn suite;
    participant_->security.pluginSuite = &suite.suite;
    participant_->security.localCryptoHandle = &suite.cryptoHandle;
    MIGInterpreterSecurityDecoder &hook = service_->core.protocolListeners.decode;
    /* From this participant itself: its own handle decodes. */
    const MIGRtpsGuid &self = participant_->guid;
    const MIGRtpsGuidPrefix own = {self.hostId, self.appId, self.instanceId};
    char input[8] = {};
    const VRAKBuffer in = {(int32_t)sizeof(input), input};
    for (int32_t whole : {1, 0}) {
        SCOPED_TRACE(whole);
        std::vector<char> room(16, 'x');
        VRAKBuffer out = {0, room.data()};
        ASSERT_EQ(hook.decode(&hook, &out, (int32_t)room.size(), &in, whole, &own, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(out.pointer, room.data()) << "the interpreter's room, not the suite's";
        EXPECT_EQ(std::string(out.pointer, (size_t)out.length), "decd");
        /* A plain result larger than the room is refused. */
        logtest::clearCaptured();
        VRAKBuffer small = {0, room.data()};
        EXPECT_EQ(hook.decode(&hook, &small, 3, &in, whole, &own, worker_), 0);
        EXPECT_EQ(small.length, 0);
        EXPECT_TRUE(logtest::logged("Dropping")) << logtest::allLogged();
    }
    participant_->security.pluginSuite = nullptr;
    participant_->security.localCryptoHandle = nullptr;
}

/* ---- Stand-in tokens ---- */

TEST(PsServiceSecurityStandIn, tokensAreReadableTextPerHandlesAndRevision)
{
    pssecurity::StandIn standIn;
    pssecurity::TokenMessage message{};
    void *local = reinterpret_cast<void *>(uintptr_t{3}), *remote = reinterpret_cast<void *>(uintptr_t{9});
    const MIGRtpsGuid g = {1, 2, 3, 0x107};
    for (uint32_t revision : {0u, 1u, 0xFFFFFFu}) {
        ASSERT_EQ(standIn.interceptor.fillEndpointCryptoTokensMessage(nullptr, &message, local, remote, &g, &g,
                                                                      revision, nullptr),
                  1);
        EXPECT_EQ(std::string(message.text), pssecurity::tokensFor(local, remote, revision));
    }
    EXPECT_EQ(std::string(message.text), "TOKENS local=3 remote=9 revision=16777215");
    EXPECT_NE(pssecurity::tokensFor(local, remote, 1), pssecurity::tokensFor(local, remote, 2));
}

} // namespace
