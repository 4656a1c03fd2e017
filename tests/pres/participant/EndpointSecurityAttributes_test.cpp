// The security attributes of topics and local endpoints with the security
// plug-in stand-in: what the plug-in is asked and given, the reduction to
// protection masks and algorithm information, the user-endpoint word, the
// hand-back after a failure, and no call at all without plug-ins.
#include "pres/participant/EndpointSecurityAttributes.h"

#include <gtest/gtest.h>

#include <string.h>

#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "support/LogFixture.h"

namespace {

using securitystatetest::SecurityFixture;

/* What the filling slot saw, and what it writes. */
uint32_t g_seenUserWord = 0;
const uint32_t *g_seenCipherGroup = nullptr;

int32_t fillAttributes(PRESParticipant *, const PRESSecurityEndpointAttributesRequest *request, VRAKWorker *w) noexcept
{
    auto *attributes = static_cast<PRESEndpointSecurityAttributes *>(request->attributesOut);
    g_seenUserWord = attributes->userEndpointWord;
    g_seenCipherGroup = request->cipherAlgorithmGroup;
    attributes->protectionInfo = {0x80000005u, 0x80000003u};
    attributes->algorithmInfo = 0x0000000200000001ull;
    return (int32_t)securityplugin::active()->record(
        {"getEndpointSecAttributes", 0, (int32_t)request->objectId, request->topicName, w});
}

class EndpointSecurityAttributesTest : public SecurityFixture {
protected:
    void SetUp() override
    {
        SecurityFixture::SetUp();
        if (HasFatalFailure()) return;
        g_seenUserWord = 0;
        g_seenCipherGroup = nullptr;
        standIn.operations.getEndpointSecAttributes = fillAttributes;
        participant->security.userEndpointWord = 0x5Au;
        participant->localSecurityInfo.algorithmInfo.value[6] = 0x11u;
    }

    int32_t info(uint32_t objectId, uint32_t *endpoint, uint32_t *plugin, uint64_t *algorithm)
    {
        return PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo(participant, endpoint, plugin, algorithm,
                                                                        "Square", nullptr, objectId, worker_);
    }
};

TEST_F(EndpointSecurityAttributesTest, EndpointInfoIsReducedToMasksAndHandedBack)
{
    struct Case {
        uint32_t objectId;
        uint32_t userWord;
        int32_t endpointClass;
    };
    const Case cases[] = {
        {0x00000102u, 0x5Au, PRES_ENDPOINT_SECURITY_CLASS_WRITER},  /* user writer */
        {0x00000107u, 0x5Au, PRES_ENDPOINT_SECURITY_CLASS_READER},  /* user reader */
        {0xFF0202C4u, 0, PRES_ENDPOINT_SECURITY_CLASS_READER},      /* builtin: no user word */
        {0x0000013Cu, 0, PRES_ENDPOINT_SECURITY_CLASS_READER},      /* user kind 0x3C: none either */
        {0x00000101u, 0x5Au, PRES_ENDPOINT_SECURITY_CLASS_UNKNOWN}, /* neither writer nor reader */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objectId);
        const size_t before = standIn.copyCalls().size();
        uint32_t endpoint = 0;
        uint32_t plugin = 0;
        uint64_t algorithm = 0;
        ASSERT_EQ(info(c.objectId, &endpoint, &plugin, &algorithm), 1) << logtest::allLogged();
        EXPECT_EQ(g_seenUserWord, c.userWord);
        ASSERT_NE(g_seenCipherGroup, nullptr);
        EXPECT_EQ(g_seenCipherGroup[0], 0x11u) << "the symmetric-cipher group";
        EXPECT_EQ(endpoint, 0x80000005u);
        EXPECT_EQ(plugin, 0x80000003u);
        EXPECT_EQ(algorithm, 0x0000000200000001ull);
        const auto all = standIn.copyCalls();
        ASSERT_EQ(all.size(), before + 2);
        EXPECT_EQ(all[before].text, "Square");
        EXPECT_EQ(all[before + 1].slot, "returnEndpointSecAttributes");
        EXPECT_EQ(all[before + 1].value, c.endpointClass);
    }
    EXPECT_EQ(info(0x00000102u, nullptr, nullptr, nullptr), 1) << "every output may be left out";
}

TEST_F(EndpointSecurityAttributesTest, FailuresAreLoggedAndTheRecordGoesBack)
{
    standIn.results["getEndpointSecAttributes"] = 0;
    uint32_t endpoint = 7;
    EXPECT_EQ(info(0x00000103u, &endpoint, nullptr, nullptr), 0);
    EXPECT_EQ(endpoint, 7u) << "nothing written";
    EXPECT_EQ(standIn.slotsCalled(),
              (std::vector<std::string>{"getEndpointSecAttributes", "returnEndpointSecAttributes"}));
    EXPECT_TRUE(logtest::logged("DW (topic: Square) security attributes")) << logtest::allLogged();

    /* The hand-back fails after the outputs were written. */
    standIn.results.erase("getEndpointSecAttributes");
    standIn.results["returnEndpointSecAttributes"] = 0;
    logtest::clearCaptured();
    EXPECT_EQ(info(0x00000104u, &endpoint, nullptr, nullptr), 0);
    EXPECT_EQ(endpoint, 0x80000005u);
    EXPECT_TRUE(logtest::logged("DR security attributes")) << logtest::allLogged();

    char attributes[PRES_TOPIC_SECURITY_ATTRIBUTES_SIZE] = {1, 1, 1, 1};
    standIn.results["getTopicSecAttributes"] = 0;
    EXPECT_EQ(PRESParticipant_getTopicSecAttributes(participant, attributes, "Square", nullptr, worker_), 0);
    EXPECT_TRUE(logtest::logged("\"Square\" topic attributes.")) << logtest::allLogged();
    standIn.results.erase("getTopicSecAttributes");
    EXPECT_EQ(PRESParticipant_getTopicSecAttributes(participant, attributes, "Square", nullptr, worker_), 1);
    EXPECT_EQ(standIn.copyCalls().back().handle, 0x1Eu) << "asked with the local permissions";
}

class NoPluginsAttributesTest : public EndpointSecurityAttributesTest {
protected:
    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 0; }
};

TEST_F(NoPluginsAttributesTest, EverythingIsUnprotectedAndNothingIsCalled)
{
    char topic[PRES_TOPIC_SECURITY_ATTRIBUTES_SIZE] = {1, 1, 1, 1};
    EXPECT_EQ(PRESParticipant_getTopicSecAttributes(participant, topic, "Square", nullptr, worker_), 1);
    EXPECT_EQ(memcmp(topic, "\0\0\0\0", sizeof(topic)), 0);
    PRESEndpointSecurityAttributes attributes;
    memset(&attributes, 0xFF, sizeof(attributes));
    EXPECT_EQ(PRESParticipant_getEndpointSecAttributes(participant, &attributes, "Square", nullptr, 0x102u, worker_),
              1);
    PRESEndpointSecurityAttributes zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&attributes, &zero, sizeof(zero)), 0);
    EXPECT_EQ(PRESParticipant_returnEndpointSecAttributes(participant, &attributes, 2, worker_), 1);
    uint32_t endpoint = 9;
    uint64_t algorithm = 9;
    EXPECT_EQ(info(0x102u, &endpoint, nullptr, &algorithm), 1);
    EXPECT_EQ(endpoint, 0u);
    EXPECT_EQ(algorithm, 0u);
    EXPECT_TRUE(standIn.copyCalls().empty());
}

} // namespace
