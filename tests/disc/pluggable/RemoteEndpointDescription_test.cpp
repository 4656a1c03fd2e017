/* The discovery services' pure helpers: secure builtin writers, key
 * hashes, ignore reasons, domains, origins, and the service's description
 * of a remote writer or reader built from a builtin sample. */
#include <string.h>

#include <gtest/gtest.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"
#include "disc/pluggable/RemoteEndpointDescription_impl.h"

using namespace zeph::disc::detail;

namespace {

TEST(DiscoveryServiceSupport, SecureBuiltinWriters)
{
    EXPECT_TRUE(isSecureBuiltinWriter(0xFF0003C2u));
    EXPECT_FALSE(isSecureBuiltinWriter(0x000003C2u));
    EXPECT_FALSE(isSecureBuiltinWriter(0xFF000302u)); /* not builtin */
}

TEST(DiscoveryServiceSupport, KeyHashWritesEachWordMostSignificantOctetFirst)
{
    const MIGRtpsGuid guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
    uint8_t hash[16];
    keyHashOfGuid(hash, guid);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(hash[i], i + 1) << i;
}

TEST(DiscoveryServiceSupport, IgnoreReasons)
{
    for (PRESReturnCode_t r :
         {PRES_RETURN_OUT_OF_RESOURCES, PRES_RETURN_NOT_FOUND, PRES_RETURN_IGNORED, PRES_RETURN_REMOVED_LOCATOR,
          PRES_RETURN_NOT_MATCHING_PARTITION, PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS}) {
        EXPECT_TRUE(isIgnoreReason(r)) << r;
    }
    for (PRESReturnCode_t r :
         {PRES_RETURN_OK, PRES_RETURN_ERROR, PRES_RETURN_PENDING_AUTHORIZATION, PRES_RETURN_BAD_PARAMETER}) {
        EXPECT_FALSE(isIgnoreReason(r)) << r;
    }
}

TEST(DiscoveryServiceSupport, ForeignDomains)
{
    struct Case {
        int32_t domainId;
        const char *tag;
        bool foreign;
    };
    const Case cases[] = {{3, nullptr, false}, {3, "", false},     {-1, nullptr, false}, {4, nullptr, true},
                          {3, "blue", true},   {-1, "blue", true}, {3, "red", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domainId);
        EXPECT_EQ(
            isForeignDomain(c.domainId, c.tag, 3, c.tag != nullptr && strcmp(c.tag, "red") == 0 ? "red" : nullptr),
            c.foreign);
    }
}

TEST(DiscoveryServiceSupport, OriginsWithoutSourceTime)
{
    DiscoveryTimes times = {{100, 5}, {200, 6}};
    PreparedOrigin prepared;
    prepareOrigin(&prepared, nullptr, times);
    EXPECT_EQ(prepared.source, nullptr);
    EXPECT_EQ(prepared.origin.writerGuid.hostId, 0u);
    EXPECT_EQ(prepared.origin.sourceTimestamp.sec, 100);

    DISCSampleOrigin origin = {{1, 2, 3, 0x000003C2u}, {0, 0}};
    prepareOrigin(&prepared, &origin, times);
    EXPECT_EQ(prepared.source, nullptr);
    EXPECT_EQ(prepared.origin.writerGuid.objectId, 0x000003C2u);

    origin.sourceTimestamp = {-5, 0}; /* negative times are passed on */
    prepareOrigin(&prepared, &origin, times);
    ASSERT_NE(prepared.source, nullptr);
    EXPECT_EQ(prepared.source->sec, -5);
    origin.sourceTimestamp = {0, 1};
    prepareOrigin(&prepared, &origin, times);
    ASSERT_NE(prepared.source, nullptr);
}

TEST(RemoteEndpointDescription, PartitionNamesAreJoinedWithCommas)
{
    char text[8];
    PRESSequenceString names;
    char buffer[] = "ab\0cd\0e";
    names.buffer = buffer;
    names.maximum = sizeof(buffer);
    names.length = sizeof(buffer); /* "ab", "cd", "e" */
    ASSERT_TRUE(joinPartitionNames(text, sizeof(text), &names));
    EXPECT_STREQ(text, "ab,cd,e");
    EXPECT_FALSE(joinPartitionNames(text, 7, &names)) << "one byte short of the NUL";
    names.length = 0;
    ASSERT_TRUE(joinPartitionNames(text, sizeof(text), &names));
    EXPECT_STREQ(text, "");
    names.length = 5; /* "ab\0cd": no NUL at the end */
    EXPECT_FALSE(joinPartitionNames(text, sizeof(text), &names));
}

class RemoteEndpointDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&publication_, 1), 1);
        ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&subscription_, 1), 1);
        publication_.participantGuid = {1, 2, 3, 0x000001C1u};
        publication_.guid = {1, 2, 3, 0x00000102u};
        subscription_.participantGuid = publication_.participantGuid;
        subscription_.guid = {1, 2, 3, 0x00000107u};
    }
    void TearDown() override
    {
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&publication_, 1);
        DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&subscription_, 1);
    }

    DISCBuiltinTopicPublicationData publication_{};
    DISCBuiltinTopicSubscriptionData subscription_{};
    DISCSampleOrigin origin_ = {{7, 8, 9, 0x000003C2u}, {10, 0}};
};

TEST_F(RemoteEndpointDescriptionTest, WriterCarriesTheAnnouncementAndTheOrigin)
{
    PRESPsPublicationParameter *p = publication_.parameter;
    strcpy(p->common.topic, "Square");
    strcpy(p->common.typeName, "ShapeType");
    p->strength = 7;
    p->sendQueueSize = 12;
    p->common.unicastLocator.count = 1;
    p->common.unicastLocator.locators[0].kind = 1;
    p->common.reliabilityQosPolicy.kind = 2;
    RemoteWriterDescription d;
    ASSERT_EQ(buildRemoteWriterDescription(&d, &publication_, &origin_), nullptr);
    const PRESPsRemoteEndpointParameter &e = d.parameter.endpoint;
    EXPECT_STREQ(e.topicName, "Square");
    EXPECT_STREQ(e.typeName, "ShapeType");
    EXPECT_EQ(e.participantGuid.objectId, 0x000001C1u);
    EXPECT_EQ(e.messageGuidPrefix.hostId, 7u);
    EXPECT_EQ(e.messageGuidPrefix.instanceId, 9u);
    EXPECT_EQ(e.queueSize, 12);
    EXPECT_EQ(e.unicastLocator.count, 1);
    EXPECT_EQ(e.reliabilityQosPolicy.kind, 2);
    EXPECT_EQ(d.parameter.strength, 7);
    EXPECT_EQ(d.parameter.sessionCount, 1);
    EXPECT_EQ(d.parameter.locatorFilters.count, 0);
    EXPECT_STREQ(e.partition, "");
    EXPECT_EQ(e.userData, nullptr) << "empty sequences are none announced";
}

TEST_F(RemoteEndpointDescriptionTest, WriterSessionsCountFiltersAndTopicQueries)
{
    PRESPsPublicationParameter *p = publication_.parameter;
    EXPECT_EQ(remoteWriterSessionCount(p), 1);
    p->topicQueryPublicationProperty.enable = 1;
    EXPECT_EQ(remoteWriterSessionCount(p), 2);
    p->topicQueryPublicationProperty.enable = -7; /* a peer's value counts as one session */
    EXPECT_EQ(remoteWriterSessionCount(p), 2);
    p->locatorFilterQosProperty.length = 3;
    EXPECT_EQ(remoteWriterSessionCount(p), 4);
    p->locatorFilterQosProperty.length = 0;
}

TEST_F(RemoteEndpointDescriptionTest, ReaderCarriesItsOwnMembers)
{
    PRESPsSubscriptionParameter *p = subscription_.parameter;
    p->recvQueueSize = 33;
    p->expectsInlineQos = 1;
    p->multicastLocator.kind = -1;
    RemoteReaderDescription d;
    ASSERT_EQ(buildRemoteReaderDescription(&d, &subscription_, nullptr), nullptr);
    EXPECT_EQ(d.parameter.endpoint.queueSize, 33);
    EXPECT_EQ(d.parameter.expectsInlineQos, 1);
    EXPECT_EQ(d.parameter.multicastLocator.kind, -1);
    EXPECT_EQ(d.parameter.endpoint.messageGuidPrefix.hostId, 0u) << "no origin";
}

TEST_F(RemoteEndpointDescriptionTest, RefusesWhatTheServiceCannotTake)
{
    RemoteReaderDescription d;
    DISCBuiltinTopicSubscriptionData empty = subscription_;
    empty.parameter = nullptr;
    EXPECT_STREQ(buildRemoteReaderDescription(&d, &empty, nullptr), "subscription parameter");

    /* A partition longer than the service's text. */
    static char longNames[PRES_PS_PARTITION_TEXT_SIZE + 8];
    memset(longNames, 'p', sizeof(longNames) - 1);
    longNames[sizeof(longNames) - 1] = '\0';
    PRESSequenceString saved = subscription_.parameter->common.partitionQosPolicy;
    subscription_.parameter->common.partitionQosPolicy = {sizeof(longNames), sizeof(longNames), longNames};
    EXPECT_STREQ(buildRemoteReaderDescription(&d, &subscription_, nullptr), "partition");
    subscription_.parameter->common.partitionQosPolicy = saved;
}

} // namespace
