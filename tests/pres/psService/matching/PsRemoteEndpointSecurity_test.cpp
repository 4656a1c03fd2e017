/* The security attributes a remote endpoint is held to, from what it
 * announced and from the participant's security, and how they reach its
 * row. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/records/PsServiceSecurity.h"

namespace {

const MIGRtpsGuid SEC_REMOTE_WRITER = {0x01010101, 0x02020202, 0x03030303, 0x00000102};

/* The participant's security as the test sets it. */
struct Governance {
    static inline uint32_t endpointMask = 0x80000055u;
    static inline uint32_t pluginMask = 0x80000001u;
    static inline uint64_t algorithm = 0;
    static inline uint32_t first = 0x11u, cipher = 0x22u;
    static inline int32_t answer = 1;
    static int32_t info(PRESParticipant *, uint32_t *e, uint32_t *p, uint64_t *a, const char *, const void *, uint32_t,
                        VRAKWorker *)
    {
        *e = endpointMask;
        *p = pluginMask;
        *a = algorithm;
        return answer;
    }
    static int32_t masks(PRESParticipant *, uint32_t *f, uint32_t *c, const MIGRtpsGuidPrefix *, VRAKWorker *)
    {
        *f = first;
        *c = cipher;
        return answer;
    }
};

class RemoteEndpointSecurityTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        Governance::answer = 1;
        ops_.getEndpointSecProtectionAndAlgorithmInfo = Governance::info;
        ops_.getRemoteParticipantSymmetricCipherMasks = Governance::masks;
        ops_.checkRemoteEndpoint = [](PRESParticipant *, int32_t *c, const MIGRtpsGuid *, const void *,
                                      VRAKWorker *) -> int32_t {
            *c = 1;
            return 1;
        };
    }
    void TearDown() override
    {
        if (service_ != nullptr) {
            PRESPsService_setSecurityPlugins(service_, nullptr, nullptr);
            service_->core.securityEnabled = 0;
        }
        RemoteEndpointTest::TearDown();
    }
    void secure()
    {
        PRESPsService_setSecurityPlugins(service_, &ops_, nullptr);
        service_->core.securityEnabled = 1;
    }
    PRESPsServiceSecurityOperations ops_{};
};

TEST_F(RemoteEndpointSecurityTest, protectionAndAlgorithmMasksFollowWhatWasAnnouncedAndTheGovernance)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    struct Case {
        const char *name;
        bool secured;
        uint32_t objectId;
        DISCSecurityProtectionInfo announced;
        uint32_t attributes;
        DISCAlgorithmRequirements algorithm;
        DISCSecurityProtectionInfo protection;
        uint32_t attributesOut;
        DISCAlgorithmRequirements algorithmOut;
    };
    const Case cases[] = {
        {"both masks valid",
         true,
         0x102,
         {0x80000007u, 0x80000002u},
         0,
         {5, 6},
         {0x80000007u, 0x80000002u},
         0x80000000u,
         {5, 0x22u}},
        {"older attribute bits", false, 0x102, {0, 0}, 0x3Fu, {5, 6}, {0x8000007Fu, 0}, 0x3Fu, {5, 6}},
        {"no security", false, 0x102, {0, 0}, 0x80000000u, {5, 6}, {0, 0}, 0x80000000u, {5, 6}},
        {"plain builtin", true, 0x000100C2u, {0, 0}, 0x80000000u, {5, 6}, {0, 0}, 0x80000000u, {0, 0}},
        {"secure builtin",
         true,
         0xFF0003C2u,
         {0, 0},
         0x80000000u,
         {5, 6},
         {0x80000055u, 0x80000001u},
         0x80000000u,
         {5, 6}},
        {"key exchange", true, 0x000201C3u, {0, 0}, 0x80000000u, {5, 6}, {0, 0}, 0x80000000u, {0, 0}},
        {"governance, one mask announced",
         true,
         0x102,
         {0, 0x80000009u},
         0x80000000u,
         {0, 6},
         {0x80000055u, 0x80000009u},
         0x80000000u,
         {0x11u, 0x22u}},
        {"all-ones supported word",
         true,
         0x102,
         {0, 0},
         0x80000000u,
         {0xFFFFFFFFu, 6},
         {0x80000055u, 0x80000001u},
         0x80000000u,
         {0x11u, 0x22u}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secured) {
            secure();
        } else {
            service_->core.securityEnabled = 0;
        }
        MIGRtpsGuid guid = SEC_REMOTE_WRITER;
        guid.objectId = c.objectId;
        const PRESPsEndpointSecurityInput in = {c.announced, c.attributes, c.algorithm, &guid, "Topic", nullptr};
        DISCSecurityProtectionInfo protection = {1, 1};
        uint32_t attributes = 1;
        DISCAlgorithmRequirements algorithm = {1, 1};
        ASSERT_EQ(PRESPsService_getEndpointSecAttributes(service_, &protection, &attributes, &algorithm, &in, worker_),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(protection.bitmask, c.protection.bitmask);
        EXPECT_EQ(protection.pluginBitmask, c.protection.pluginBitmask);
        EXPECT_EQ(attributes, c.attributesOut);
        EXPECT_EQ(algorithm.supported, c.algorithmOut.supported);
        EXPECT_EQ(algorithm.required, c.algorithmOut.required);
    }
}

TEST_F(RemoteEndpointSecurityTest, aGovernanceThatCannotAnswerFailsTheAssertionAndLeavesNoRow)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    secure();
    Writer w;
    w.p.endpoint.orxSecurityAttributes = 0x80000000u;
    w.p.endpoint.securityProtectionInfo = {0x80000003u, 0};
    ASSERT_EQ(assertEndpoint(SEC_REMOTE_WRITER, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRO ro;
    ASSERT_TRUE(readRO(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, SEC_REMOTE_WRITER, &ro));
    EXPECT_EQ(ro.endpoint.securityProtectionInfo.bitmask, 0x80000003u) << "the announced valid mask wins";
    EXPECT_EQ(ro.endpoint.securityProtectionInfo.pluginBitmask, 0x80000001u);
    EXPECT_EQ(ro.endpoint.securityAlgorithmInfo.required, 0x22u);

    Governance::answer = 0;
    MIGRtpsGuid other = SEC_REMOTE_WRITER;
    other.objectId = 0x202;
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(assertEndpoint(other, &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("security attributes")) << logtest::allLogged();
    EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_REMOTE_WRITER), 1) << "no row for the refused one";
}

} // namespace
