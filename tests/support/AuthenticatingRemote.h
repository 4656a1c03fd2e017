/* A remote participant in the middle of its authentication, as the
 * handshake leaves it: its row in the participant's "remoteParticipant"
 * table and its MAIN record in "remoteParticipantSecurity" with the given
 * state, remote identity handle and held handshake message (a sample the
 * participant's remote operations lent; null keeps the record's own). Made directly in the
 * tables, so that a test starts from that state without a handshake. */
#ifndef tests_support_AuthenticatingRemote_h
#define tests_support_AuthenticatingRemote_h

#include <gtest/gtest.h>

#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace testsupport {

struct AuthenticatingRemote {
    MIGRtpsGuidPrefix prefix;
    int32_t state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    void *identity = nullptr;
    void *handshakeMessage = nullptr;
    void *cryptoHandle = nullptr; /* the remote participant's, once its keys are known */
};

/* Fails the calling test (fatally) when a record cannot be made. */
inline void assertAuthenticatingRemote(PRESParticipant *participant, const AuthenticatingRemote &r, VRAKWorker *worker)
{
    VRAKCursor *remote = nullptr;
    ASSERT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &remote, nullptr, worker));
    VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    ASSERT_TRUE(VRAKCursor_assertRecord(remote, nullptr, &exists, &remoteRef, &r.prefix, nullptr));
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(remote, nullptr));
    ASSERT_NE(rw, nullptr);
    VRAKInlineList_init(&rw->sampleHashList);

    VRAKCursor *security = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantSecurityCursor, &security,
                                                            nullptr, worker));
    const PRESRemoteParticipantSecurityKey key = {r.prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
    PRESRemoteParticipantSecurityRO readOnly{};
    readOnly.remoteParticipant = remoteRef;
    ASSERT_TRUE(VRAKCursor_assertRecord(security, nullptr, &exists, &rw->mainSecurity, &key, &readOnly));
    auto *srw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(security, nullptr));
    ASSERT_NE(srw, nullptr);
    srw->state = r.state;
    srw->remoteIdentityHandle = r.identity;
    if (r.cryptoHandle != nullptr) srw->cryptoHandle = r.cryptoHandle;
    if (r.handshakeMessage != nullptr) srw->handshakeMessage = r.handshakeMessage; /* else kept */
    VRAKCursor_finishReadWriteArea(security);
    VRAKCursor_finish(security);
    VRAKCursor_finishReadWriteArea(remote);
    VRAKCursor_finish(remote);
}

} // namespace testsupport

#endif /* tests_support_AuthenticatingRemote_h */
