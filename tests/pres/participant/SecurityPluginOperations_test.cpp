/* The security plug-in operations record as the remote-participant code
 * reaches it: through the participant's plug-in suite, with the documented
 * default when there is no record or no slot, and the stand-in that later
 * tests script. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "support/SecurityPluginStandIn.h"

using participanttest::ParticipantFixture;
using zeph::pres::detail::securityCall;

namespace {

class SecurityPluginOperationsTest : public ParticipantFixture {
protected:
    securityplugin::StandIn standIn;
    // Value-initialised, so without an attach the suite holds no operations pointer.
    // SecurityPluginsWithoutOperationsTest relies on that to get a suite that has no record.
    PRESSecurityPluginSuite suite_{};
    PRESParticipantSecurity block_{};
    // Read once per call of securityBlock(). A derived fixture that wants the bare suite has to
    // clear it before the base SetUp runs.
    bool withOperations = true;

    const PRESParticipantSecurity *securityBlock() override
    {
        // The suite is filled before its address goes into the block, so whoever receives the
        // block finds a finished suite behind it.
        if (withOperations) standIn.attach(&suite_);
        block_.pluginSuite = &suite_;
        return &block_;
    }
};

class NoSecurityPluginsTest : public ParticipantFixture {
protected:
    securityplugin::StandIn standIn;
};

TEST_F(NoSecurityPluginsTest, EveryCallAnswersItsDefaultAndNoPluginIsCalled)
{
    EXPECT_EQ(PRESParticipant_getSecurityPluginOperations(participant), nullptr);
    // The third argument is the default that comes back when there is no record, here 0. The
    // handle 1 is only a non-null mark that nobody dereferences.
    EXPECT_EQ(securityCall(participant, &PRESSecurityPluginOperations::returnIdentityHandle, 0, (void *)1, worker_), 0);
    PRESSecurityMatchedEndpointRequest request = {};
    // The casts give the default and the request the pointer types of the slot; a bare nullptr has
    // its own type, std::nullptr_t, and the request would otherwise be a pointer to non-const.
    EXPECT_EQ(securityCall(participant, &PRESSecurityPluginOperations::registerMatchedRemoteEndpoint, (void *)nullptr,
                           (const PRESSecurityMatchedEndpointRequest *)&request, worker_),
              nullptr);
    // Logging has a wrapper of its own and gives no answer to compare, so its check is the empty
    // call list on the next line.
    zeph::pres::detail::securityLog(participant, PRES_SECURITY_LOG_LEVEL_ERROR, "ORX:Auth", "f", "m", worker_);
    EXPECT_TRUE(standIn.copyCalls().empty());
}

TEST_F(SecurityPluginOperationsTest, RecordHasTheTwentySevenSlotsInOrder)
{
    // An assertion and not an expectation: without the record each call below would just answer
    // its default and the name list would fail with no hint of the cause.
    ASSERT_EQ(PRESParticipant_getSecurityPluginOperations(participant), &standIn.operations);
    /* Each slot called once through the wrapper, in record order. */
    PRESSecurityRemoteIdentityRequest identity = {};
    // The requests stay zeroed and most pointers below are null, since this test is about which
    // slot is reached and not about what the slot does with its arguments.
    PRESSecurityRemotePermissionsRequest permissions = {};
    PRESSecurityHandshakeReplyRequest reply = {};
    PRESSecurityEndpointAttributesRequest attributes = {};
    PRESSecurityMatchedEndpointRequest matched = {};
    uint32_t revision = 0;
    uint32_t length = 0;
    using Ops = PRESSecurityPluginOperations;
    PRESParticipant *p = participant;
    VRAKWorker *w = worker_;
    // An opaque handle value. It is passed through and recorded but never followed, so it need not
    // point at anything.
    void *h = (void *)1;
    securityCall(p, &Ops::returnIdentityHandle, 0, h, w);
    securityCall(p, &Ops::returnPermissionsHandle, 0, h, w);
    securityCall(p, &Ops::unregisterParticipant, 0, h, w);
    // The fourth slot is reached through securityLog instead of securityCall. It must stay at this
    // place in the sequence, because the check on copyCalls()[3] below counts from 0 and expects
    // the log entry there.
    zeph::pres::detail::securityLog(p, PRES_SECURITY_LOG_LEVEL_WARNING, "ORX:Crypto", "f", "text", w);
    securityCall(p, &Ops::validateRemoteIdentity, 1, (const PRESSecurityRemoteIdentityRequest *)&identity, w);
    securityCall(p, &Ops::returnHandshakeHandle, 0, h, w);
    securityCall(p, &Ops::validateRemotePermissions, 0, (const PRESSecurityRemotePermissionsRequest *)&permissions, w);
    securityCall(p, &Ops::checkRemoteParticipant, 0, h, (const MIGRtpsGuidPrefix *)nullptr, (const void *)nullptr,
                 (const void *)nullptr, w);
    securityCall(p, &Ops::returnSharedSecretHandle, 0, h, w);
    securityCall(p, &Ops::validateTrustedState, 0, h, h, (const void *)nullptr, w);
    securityCall(p, &Ops::verifySignedData, 0, (const void *)nullptr, (const void *)nullptr, h, w);
    // The default here is PRES_RETURN_ERROR and not 0, because this slot answers with a return
    // code. The name buffer is null and its length 0, so there is no room for a name to be
    // written.
    securityCall(p, &Ops::getRemoteSubjectName, PRES_RETURN_ERROR, (char *)nullptr, &length, h, w);
    securityCall(p, &Ops::getTopicSecAttributes, 0, (void *)nullptr, h, "T", (const void *)nullptr, w);
    securityCall(p, &Ops::getEndpointSecAttributes, 0, (const PRESSecurityEndpointAttributesRequest *)&attributes, w);
    securityCall(p, &Ops::returnEndpointSecAttributes, 0, (void *)nullptr, 1, w);
    securityCall(p, &Ops::checkRemoteDataReader, 0, 0u, h, (const void *)nullptr, w);
    securityCall(p, &Ops::checkRemoteDataWriter, 0, 0u, h, (const void *)nullptr, w);
    securityCall(p, &Ops::beginHandshakeReply, 1, (const PRESSecurityHandshakeReplyRequest *)&reply, w);
    securityCall(p, &Ops::processHandshake, 1, (void *)nullptr, (const void *)nullptr, h, (const MIGRtpsGuid *)nullptr,
                 w);
    securityCall(p, &Ops::registerMatchedRemoteEndpoint, (void *)nullptr,
                 (const PRESSecurityMatchedEndpointRequest *)&matched, w);
    securityCall(p, &Ops::checkLocalEndpointMatch, 0, h, h, 2, w);
    securityCall(p, &Ops::setRemoteParticipantCryptoTokens, 0, h, h, (const void *)nullptr, w);
    securityCall(p, &Ops::createLocalParticipantCryptoTokens, 0, (void *)nullptr, h, h, (const MIGRtpsGuid *)nullptr,
                 (const MIGRtpsGuidPrefix *)nullptr, w);
    securityCall(p, &Ops::createLocalKeyRevision, 0, &revision, (void *)nullptr, (void *)nullptr, 2, h, w);
    securityCall(p, &Ops::setRemoteKeyRevisionTokens, 0, h, (const void *)nullptr, w);
    securityCall(p, &Ops::activateLocalKeyRevision, 0, h, w);
    securityCall(p, &Ops::setRemoteCredentialToken, 0, h, (const void *)nullptr, 3, w);

    const std::vector<std::string> expected = {"returnIdentityHandle",
                                               "returnPermissionsHandle",
                                               "unregisterParticipant",
                                               "log",
                                               "validateRemoteIdentity",
                                               "returnHandshakeHandle",
                                               "validateRemotePermissions",
                                               "checkRemoteParticipant",
                                               "returnSharedSecretHandle",
                                               "validateTrustedState",
                                               "verifySignedData",
                                               "getRemoteSubjectName",
                                               "getTopicSecAttributes",
                                               "getEndpointSecAttributes",
                                               "returnEndpointSecAttributes",
                                               "checkRemoteDataReader",
                                               "checkRemoteDataWriter",
                                               "beginHandshakeReply",
                                               "processHandshake",
                                               "registerMatchedRemoteEndpoint",
                                               "checkLocalEndpointMatch",
                                               "setRemoteParticipantCryptoTokens",
                                               "createLocalParticipantCryptoTokens",
                                               "createLocalKeyRevision",
                                               "setRemoteKeyRevisionTokens",
                                               "activateLocalKeyRevision",
                                               "setRemoteCredentialToken"};
    // Ties the written list to the declared number of slots: raising the constant without adding a
    // call and a name here fails, even if the order of the others is right.
    EXPECT_EQ(expected.size(), (size_t)PRES_SECURITY_PLUGIN_OPERATION_COUNT);
    EXPECT_EQ(standIn.slotsCalled(), expected);
    // The noted text is the category, a space and the message, so "ORX:Crypto" and "text" give
    // "ORX:Crypto text". The method name "f" is not part of it.
    EXPECT_EQ(standIn.copyCalls()[3].text, "ORX:Crypto text");
    // The worker is the last argument of each call; seeing the fixture's own worker in the first
    // entry shows that the wrapper hands it through.
    EXPECT_EQ(standIn.copyCalls()[0].worker, (void *)worker_);
}

TEST_F(SecurityPluginOperationsTest, StandInHandlesAreCountersAndTokensNameTheirHandle)
{
    using Ops = PRESSecurityPluginOperations;
    void *identityHandle = nullptr;
    void *handshakeHandle = nullptr;
    PRESSecurityRemoteIdentityRequest identity = {};
    // The slot gives its handles back through these two pointers in the request, not through its
    // return value, which carries the validation result.
    identity.identityHandleOut = &identityHandle;
    identity.handshakeHandleOut = &handshakeHandle;
    // A result scripted under the slot's name becomes the answer of that slot. The handles are
    // still made with this pending result, as the next checks show.
    standIn.results["validateRemoteIdentity"] = PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE;
    EXPECT_EQ(securityCall(participant, &Ops::validateRemoteIdentity, 1,
                           (const PRESSecurityRemoteIdentityRequest *)&identity, worker_),
              PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    EXPECT_EQ(securityplugin::word(identityHandle), 1u);
    EXPECT_EQ(securityplugin::word(handshakeHandle), 2u);

    securityplugin::TokenSample tokens = {};
    EXPECT_EQ(securityCall(participant, &Ops::createLocalParticipantCryptoTokens, 0, (void *)&tokens, (void *)7,
                           identityHandle, (const MIGRtpsGuid *)nullptr, (const MIGRtpsGuidPrefix *)nullptr, worker_),
              1);
    // The number comes from the first handle passed, 7, and not from the identity handle, whose
    // number is 1.
    EXPECT_STREQ(tokens.bytes, "crypto-tokens:7");
    EXPECT_EQ(securityCall(participant, &Ops::setRemoteParticipantCryptoTokens, 0, identityHandle, (void *)7,
                           (const void *)&tokens, worker_),
              1);
    // The set call notes the token text it was given, so a test can follow tokens from their
    // creation to the place where they are installed.
    EXPECT_EQ(standIn.copyCalls().back().text, "crypto-tokens:7");

    char name[16];
    // On entry the length is the size of the buffer, 16 bytes; "CN=1" with its NUL needs five of
    // them.
    uint32_t length = sizeof(name);
    EXPECT_EQ(securityCall(participant, &Ops::getRemoteSubjectName, PRES_RETURN_ERROR, name, &length, identityHandle,
                           worker_),
              PRES_RETURN_OK);
    EXPECT_STREQ(name, "CN=1");

    // For a slot that answers with a pointer, a scripted 0 stands for failure and comes back as
    // null.
    standIn.results["registerMatchedRemoteEndpoint"] = 0;
    PRESSecurityMatchedEndpointRequest matched = {};
    EXPECT_EQ(securityCall(participant, &Ops::registerMatchedRemoteEndpoint, (void *)nullptr,
                           (const PRESSecurityMatchedEndpointRequest *)&matched, worker_),
              nullptr)
        << "a scripted failure gives no handle";
}

// Same participant and suite as the parent fixture, except that the suite never gets its
// operations record.
class SecurityPluginsWithoutOperationsTest : public SecurityPluginOperationsTest {
protected:
    void SetUp() override
    {
        // Has to come before the parent's SetUp, so that securityBlock() already finds the flag
        // cleared when it is asked for the block.
        withOperations = false;
        SecurityPluginOperationsTest::SetUp();
    }
};

TEST_F(SecurityPluginsWithoutOperationsTest, SuiteWithoutRecordIsNoRecord)
{
    EXPECT_EQ(PRESParticipant_getSecurityPluginOperations(participant), nullptr);
    EXPECT_EQ(securityCall(participant, &PRESSecurityPluginOperations::checkRemoteParticipant, 0, (void *)1,
                           (const MIGRtpsGuidPrefix *)nullptr, (const void *)nullptr, (const void *)nullptr, worker_),
              0);
    EXPECT_TRUE(standIn.copyCalls().empty());
}

} // namespace
