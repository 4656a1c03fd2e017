/* Printing of publication and subscription data and of the QoS values:
 * golden texts through the captured log output. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc/builtin/EndpointBuiltinData.h"
#include "support/LogFixture.h"

namespace {

/* A publication with a value in every printed member. */
struct FullPublication {
    // The members below are storage that the sample's parameter record points into, since the
    // constructor stores their addresses there. The object must therefore outlive each print of
    // its sample, and a copy of it would still point into the arrays of the object it was copied
    // from.
    DISCBuiltinTopicPublicationData sample{};
    uint8_t userData[2] = {0xAB, 0x01};
    // Two names, each closed by its own NUL, plus one spare byte. With length 4 and maximum 5 the
    // printer sees A, NUL, B, NUL and shows "A,B": the NUL between the names becomes a comma and
    // the last one is dropped.
    char partition[5] = {'A', '\0', 'B', '\0', '\0'};
    PRESProperty properties[2] = {};
    PRESLocatorFilter filters[1] = {};
    char filterName[8] = "f";
    char expression[8] = "x";
    // Room for the longest entity name and its terminating NUL.
    char writerName[PRES_ENTITY_NAME_MAX + 1] = "writer";
    // "t1" and its terminator fill three of the four bytes, which gives length 3 and maximum 4 in
    // the golden text. The length counts the terminator.
    char alias[4] = "t1";

    // Starts from the initialized defaults and overwrites selected members. Members left alone,
    // such as sendQueueSize and the liveliness policy, print their defaults in kFullPublication
    // too. A value changed here has to be changed in that text as well.
    FullPublication()
    {
        // This has to come first, because the rest of the body writes through sample.parameter,
        // which is null until then. EXPECT_EQ is used because the ASSERT macros of gtest contain a
        // return statement and do not compile in a constructor.
        EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&sample, 1), 1);
        // GUID words are printed in unsigned decimal: 0x0A000001 becomes 167772161 and 0x80000002
        // becomes 2147483650. A signed conversion would show the second as a negative number. The
        // participant's 0x1C1 becomes 449.
        sample.guid = {0x0A000001u, 0x2u, 0x3u, 0x80000002u};
        sample.participantGuid = {0x0A000001u, 0x2u, 0x3u, 0x1C1u};
        PRESPsPublicationParameter &p = *sample.parameter;
        DISCBuiltinEndpointParameter &c = p.common;
        c.unicastLocator.count = 1;
        c.unicastLocator.locators[0].kind = 1;
        c.unicastLocator.locators[0].address[12] = 127;
        c.unicastLocator.locators[0].address[15] = 1;
        c.unicastLocator.locators[0].port = 7411;
        std::strcpy(c.topic, "Square");
        std::strcpy(c.typeName, "ShapeType");
        // Unlike the objectId inside a GUID, this id is printed in hexadecimal and without a
        // prefix, so the golden text reads 80000009.
        c.groupObjectID = 0x80000009u;
        // Both halves of a time are printed as eight hexadecimal digits, so {1, 0} becomes
        // {00000001,00000000}.
        c.reliabilityQosPolicy.maxBlockingTime = {1, 0};
        p.strength = 4;
        // Each byte gets a line of its own in two-digit hexadecimal. The 0x01 shows that the
        // leading zero is kept.
        c.userDataQosPolicy = {2, 2, userData};
        // Only the count and the first entry are set. The value_maximum of 4 in the golden text
        // comes from the initialization, and entries beyond the length are not listed.
        c.dataRepresentationQosPolicy.length = 1;
        c.dataRepresentationQosPolicy.value[0] = 2;
        // The order is maximum, length, buffer. The two numbers differ here, so swapping them
        // would show up in the text; in the user data above both are 2 and a swap would go
        // unnoticed.
        c.partitionQosPolicy = {5, 4, partition};
        c.securityProtectionInfo.bitmask = 0x80000018u;
        // Printed as requiredMask: 3. The default text has no endpointSecurityAlgorithms section
        // at all, so only the full publication covers it.
        c.securityAlgorithmInfo.required = 3;
        filters[0].locatorCount = 2;
        // Copies the locator filled in above and so has to follow those assignments. Inside a
        // filter a locator is not printed as a URL but as transport number, 16 separate address
        // bytes and port. The second locator keeps a zero address, and its 16 bytes are listed all
        // the same.
        filters[0].locators[0] = c.unicastLocator.locators[0];
        filters[0].locators[1].kind = 2;
        filters[0].locators[1].port = 7412;
        filters[0].filterExpression = expression;
        // One filter in use out of one. The filter name is set, but the golden text shows only the
        // length, the locators and the expression.
        p.locatorFilterQosProperty = {1, 1, filters, filterName, 0, 0, nullptr};
        // The third value is the propagate flag, 1 here and 0 for the next entry. The literals are
        // cast to char * to fit the member type, so nothing may write through these pointers.
        properties[0] = {(char *)"dds.sys_info.hostname", (char *)"host", 1};
        properties[1] = {(char *)"dds.sec.key", (char *)"secret", 0};
        c.propertyQosPolicy.value = {2, 2, properties, 0, 0, nullptr};
        c.entityName.name = writerName;
        c.topicAliasNames = {4, 3, alias};
        // Version and vendor are printed as one decimal number each, not split into bytes: 0x0205
        // is 2 * 256 + 5 = 517 and 0x0101 is 257. The product version below is printed as four
        // separate hexadecimal bytes.
        c.protocolVersion = 0x0205;
        c.vendorId = 0x0101;
        c.productVersion = {7, 3, 0, 1};
    }
    ~FullPublication()
    {
        // The name points at the member array writerName, which is not an allocation of its own,
        // so the pointer is taken out before the finalizer runs. The order matters, because the
        // record is reached through the sample that the next call tears down.
        sample.parameter->common.entityName.name = nullptr;
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 1);
    }
};

// Adds to the log capture a read that also resets it, so that one test can print several times and
// compare each text by itself.
class BuiltinDataPrint : public logtest::TextLogFixture {
protected:
    static std::string output()
    {
        // The text is copied before the capture is cleared. A second call without printing in
        // between therefore finds nothing, and a caller that needs the text for two checks has to
        // keep the result.
        std::string all = logtest::allLogged();
        logtest::clearCaptured();
        return all;
    }
};

// clang-format off
const char *const kDefaultPublication = R"(pub:
   guid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   participant guid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   unicastLocator:
   topic: "DefaultTopic"
   type: ""
   groupObjectID: 0
   reliabilityQosPolicy:
      kind: 2
      maxBlockingTime: {00000000,19999999}
      acknowledgment_kind: 0
      instance_state_consistency_kind: 0
   expectsAck: TRUE
   sendQueueSize: 1
   strength: 0
   persistence: {00000000,00000000}
   livelinessQosPolicy:
      kind: 0
      leaseDuration: {ffffffff,FFFFFFFF}
      assertionsPerLeaseDuration: 3
   durabilityQosPolicy:
      kind: 0
   durabilityQosPolicy:
      direct_communication: TRUE
   durabilityServiceQosPolicy:
      serviceCleanupDelay: {00000000,00000000}
      history:
         kind: 0
         depth: 1
      resourceLimits:
         maxSamples: 2
         maxInstances: 4294967295
         maxSamplesPerInstance: 4294967295
   ownershipQosPolicy:
      kind: 0
   presentationQosPolicy:
      accessScope: 0
      coherentAccess: FALSE
      orderedAccess: FALSE
   destinationOrderQosPolicy:
      kind: 0
   deadlineQosPolicy:
      deadlinePeriod: {ffffffff,FFFFFFFF}
   latencyBudgetQosPolicy:
      duration: {00000000,00000000}
   lifespanQosPolicy:
      duration: {ffffffff,FFFFFFFF}
   userDataQosPolicy:
      length: 0
      maximum: 0
      buffer:
         NULL
   dataRepresentationQosPolicy:
      value_length: 0
      value_maximum: 4
      value_buffer:
      compression_mask_ids: 0
   groupDataQosPolicy:
      length: 0
      maximum: 0
      buffer:
         NULL
   topicDataQosPolicy:
      length: 0
      maximum: 0
      buffer:
         NULL
   partitionQosPolicy:
      length: 0
      maximum: 0
      string: NULL
   locatorFilterQosProperty:
      length: 0
   propertyQosPolicy:
      length: 0
      maximum: 0
   maxSampleSerializedSize: 0
   serviceQosPolicy:
      kind: 0
   virtualGuid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   groupVirtualGuid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   protocolVersion: 0
   vendorId: 0
   ProductVersion:
      major: 0x00
      minor: 0x00
      release: 0x00
      revision: 0x00
   disablePositiveAcks: FALSE
   PublicationName:
      name: NULL
      roleName: NULL
   relatedReaderGuid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   topicAliasNames:
      length: 0
      maximum: 0
   typeAliasNames:
      length: 0
      maximum: 0
   typeProperties: 0
)";

/* Printed at indent 1 without a description: the first line is the
 * indentation alone. The property that is not propagated shows no value. */
const char *const kFullPublication = R"(   
      guid:
         hostId: 167772161
         appId: 2
         instanceId: 3
         objectId: 2147483650
      participant guid:
         hostId: 167772161
         appId: 2
         instanceId: 3
         objectId: 449
      unicastLocator:
         udpv4://127.0.0.1:7411
      topic: "Square"
      type: "ShapeType"
      groupObjectID: 80000009
      reliabilityQosPolicy:
         kind: 2
         maxBlockingTime: {00000001,00000000}
         acknowledgment_kind: 0
         instance_state_consistency_kind: 0
      expectsAck: TRUE
      sendQueueSize: 1
      strength: 4
      persistence: {00000000,00000000}
      livelinessQosPolicy:
         kind: 0
         leaseDuration: {ffffffff,FFFFFFFF}
         assertionsPerLeaseDuration: 3
      durabilityQosPolicy:
         kind: 0
      durabilityQosPolicy:
         direct_communication: TRUE
      durabilityServiceQosPolicy:
         serviceCleanupDelay: {00000000,00000000}
         history:
            kind: 0
            depth: 1
         resourceLimits:
            maxSamples: 2
            maxInstances: 4294967295
            maxSamplesPerInstance: 4294967295
      ownershipQosPolicy:
         kind: 0
      presentationQosPolicy:
         accessScope: 0
         coherentAccess: FALSE
         orderedAccess: FALSE
      destinationOrderQosPolicy:
         kind: 0
      deadlineQosPolicy:
         deadlinePeriod: {ffffffff,FFFFFFFF}
      latencyBudgetQosPolicy:
         duration: {00000000,00000000}
      lifespanQosPolicy:
         duration: {ffffffff,FFFFFFFF}
      userDataQosPolicy:
         length: 2
         maximum: 2
         buffer:
            buffer[0]: 0xab
            buffer[1]: 0x01
      dataRepresentationQosPolicy:
         value_length: 1
         value_maximum: 4
         value_buffer:
            value_buffer[0]: 2
         compression_mask_ids: 0
      groupDataQosPolicy:
         length: 0
         maximum: 0
         buffer:
            NULL
      topicDataQosPolicy:
         length: 0
         maximum: 0
         buffer:
            NULL
      partitionQosPolicy:
         length: 4
         maximum: 5
         string: "A,B"
      endpointSecurityAlgorithms:
         symmetricCipher:
            requiredMask: 3
      locatorFilterQosProperty:
         length: 1
            locatorCount: 2
               transport: 1
               address:
                  address[0]: 0x00
                  address[1]: 0x00
                  address[2]: 0x00
                  address[3]: 0x00
                  address[4]: 0x00
                  address[5]: 0x00
                  address[6]: 0x00
                  address[7]: 0x00
                  address[8]: 0x00
                  address[9]: 0x00
                  address[10]: 0x00
                  address[11]: 0x00
                  address[12]: 0x7f
                  address[13]: 0x00
                  address[14]: 0x00
                  address[15]: 0x01
               port: 7411
               transport: 2
               address:
                  address[0]: 0x00
                  address[1]: 0x00
                  address[2]: 0x00
                  address[3]: 0x00
                  address[4]: 0x00
                  address[5]: 0x00
                  address[6]: 0x00
                  address[7]: 0x00
                  address[8]: 0x00
                  address[9]: 0x00
                  address[10]: 0x00
                  address[11]: 0x00
                  address[12]: 0x00
                  address[13]: 0x00
                  address[14]: 0x00
                  address[15]: 0x00
               port: 7412
            filterExpression: "x"
      propertyQosPolicy:
         length: 2
         maximum: 2
         name: "dds.sys_info.hostname"
         value: "host"
         propagate: TRUE
         name: "dds.sec.key"
         propagate: FALSE
      maxSampleSerializedSize: 0
      serviceQosPolicy:
         kind: 0
      virtualGuid:
         hostId: 0
         appId: 0
         instanceId: 0
         objectId: 0
      groupVirtualGuid:
         hostId: 0
         appId: 0
         instanceId: 0
         objectId: 0
      protocolVersion: 517
      vendorId: 257
      ProductVersion:
         major: 0x07
         minor: 0x03
         release: 0x00
         revision: 0x01
      disablePositiveAcks: FALSE
      PublicationName:
         name: "writer"
         roleName: NULL
      relatedReaderGuid:
         hostId: 0
         appId: 0
         instanceId: 0
         objectId: 0
      topicAliasNames:
         length: 3
         maximum: 4
         string: "t1"
      typeAliasNames:
         length: 0
         maximum: 0
      typeProperties: 0
)";

// Compared for exact equality, so the order of the lines and the indentation of three spaces a
// level count. durabilityQosPolicy stands here twice, once for the kind and once for
// direct_communication. An empty unicast locator list leaves its bare heading, while an unset
// multicast locator leaves no line. The reliability kind is 1 here but 2 for a publication.
const char *const kDefaultSubscription = R"(sub:
   guid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   participant guid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   unicastLocator:
   topic: "DefaultTopic"
   type: ""
   reliabilityQosPolicy:
      kind: 1
      maxBlockingTime: {00000000,19999999}
      acknowledgment_kind: 0
      instance_state_consistency_kind: 0
   recvQueueSize: 1
   minimumSeparation: {00000000,00000000}
   livelinessQosPolicy:
      kind: 0
      leaseDuration: {ffffffff,FFFFFFFF}
      assertionsPerLeaseDuration: 3
   durabilityQosPolicy:
      kind: 0
   durabilityQosPolicy:
      direct_communication: TRUE
   ownershipQosPolicy:
      kind: 0
   presentationQosPolicy:
      accessScope: 0
      coherentAccess: FALSE
      orderedAccess: FALSE
   destinationOrderQosPolicy:
      kind: 0
   deadlineQosPolicy:
      deadlinePeriod: {ffffffff,FFFFFFFF}
   latencyBudgetQosPolicy:
      duration: {00000000,00000000}
   userDataQosPolicy:
      length: 0
      maximum: 0
      buffer:
         NULL
   dataRepresentationQosPolicy:
      value_length: 0
      value_maximum: 4
      value_buffer:
      compression_mask_ids: 0
   groupDataQosPolicy:
      length: 0
      maximum: 0
      buffer:
         NULL
   topicDataQosPolicy:
      length: 0
      maximum: 0
      buffer:
         NULL
   partitionQosPolicy:
      length: 0
      maximum: 0
      string: NULL
   content filter property:
      length: 0
      maximum: 0
      contentFilterName: NULL
      relatedTopicName: NULL
      filterName: NULL
      filterExpression: NULL
   groupObjectID: 0
   propertyQosPolicy:
      length: 0
      maximum: 0
   serviceQosPolicy:
      kind: 0
   virtualGuid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   protocolVersion: 0
   vendorId: 0
   ProductVersion:
      major: 0x00
      minor: 0x00
      release: 0x00
      revision: 0x00
   expectsInlineQos: FALSE
   disablePositiveAcks: FALSE
   expectsVirtualHB: TRUE
   SubscriptionName:
      name: NULL
      roleName: NULL
   relatedWriterGuid:
      hostId: 0
      appId: 0
      instanceId: 0
      objectId: 0
   topicAliasNames:
      length: 0
      maximum: 0
   typeAliasNames:
      length: 0
      maximum: 0
   typeProperties: 0
)";
// clang-format on

TEST_F(BuiltinDataPrint, DefaultAndFullPublicationsPrintEveryMember)
{
    DISCBuiltinTopicPublicationData sample;
    // ASSERT stops the test here on failure, because printing and finalizing both need an
    // initialized sample; the variable itself starts without defined contents.
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&sample, 1), 1);
    // Drops whatever the initialization logged, so that the comparison sees the printer's text
    // alone.
    logtest::clearCaptured();
    DISCBuiltinTopicPublicationDataPluginSupport_print(&sample, "pub", 0);
    EXPECT_EQ(output(), kDefaultPublication);
    DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 1);

    FullPublication full;
    logtest::clearCaptured();
    // Without a description the heading line consists of the indentation only, three spaces for
    // level 1, and the members follow one level deeper at six spaces.
    DISCBuiltinTopicPublicationDataPluginSupport_print(&full.sample, nullptr, 1);
    // Kept in a variable because output() empties the capture and two checks follow.
    const std::string text = output();
    EXPECT_EQ(text, kFullPublication);
    // Stated apart from the golden text, so that it still fails if someone updates
    // kFullPublication to a text containing the value.
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(BuiltinDataPrint, DefaultSubscriptionPrintsEveryMember)
{
    DISCBuiltinTopicSubscriptionData sample;
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sample, 1), 1);
    logtest::clearCaptured();
    DISCBuiltinTopicSubscriptionDataPluginSupport_print(&sample, "sub", 0);
    EXPECT_EQ(output(), kDefaultSubscription);
    DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&sample, 1);
}

// Checks fragments instead of a whole golden text: only the lines that differ from the default
// subscription matter, together with the lines next to them.
TEST_F(BuiltinDataPrint, SubscriptionShowsMulticastLocatorAndFilterParameters)
{
    DISCBuiltinTopicSubscriptionData sample;
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sample, 1), 1);
    PRESPsSubscriptionParameter &p = *sample.parameter;
    p.multicastLocator.kind = 1;
    p.multicastLocator.address[12] = 239;
    p.multicastLocator.address[15] = 1;
    p.multicastLocator.port = 7401;
    // Two strings back to back, "5" and "abc". The escape ends after the 0 because a is no octal
    // digit; a digit from 0 to 7 in its place would be taken into the escape and join the two
    // strings.
    char parameters[] = "5\0abc";
    p.contentFilterProperty.filterExpression = (char *)"x > %0 AND y = %1";
    p.contentFilterProperty.parameters = (uint8_t *)parameters;
    // The count tells the printer where to stop, since the bytes themselves have no end mark
    // beyond the NUL of each string.
    p.contentFilterProperty.parameterCount = 2;
    logtest::clearCaptured();
    DISCBuiltinTopicSubscriptionDataPluginSupport_print(&sample, "sub", 0);
    const std::string text = output();
    // The locator stands on the same line as its heading, unlike the unicast list, and comes
    // directly before the topic.
    EXPECT_NE(text.find("   multicastLocator: udpv4://239.0.0.1:7401\n   topic:"), std::string::npos) << text;
    // %0 and %1 have to appear unchanged: the parameters are not substituted, and the expression
    // is not treated as a format string. The groupObjectID line at the end proves that exactly two
    // parameters are printed.
    EXPECT_NE(text.find("      filterExpression: \"x > %0 AND y = %1\"\n"
                        "      parameter: \"5\"\n"
                        "      parameter: \"abc\"\n"
                        "   groupObjectID: 0\n"),
              std::string::npos)
        << text;
    DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&sample, 1);
}

TEST_F(BuiltinDataPrint, MissingSampleOrRecordPrintsTheHeader)
{
    // The heading is indented to the given level, but the NULL below it starts in the first
    // column.
    DISCBuiltinTopicPublicationDataPluginSupport_print(nullptr, "pub", 1);
    EXPECT_EQ(output(), "   pub:\nNULL\n");
    // With neither a sample nor a description, an empty heading line remains at level 0.
    DISCBuiltinTopicSubscriptionDataPluginSupport_print(nullptr, nullptr, 0);
    EXPECT_EQ(output(), "\nNULL\n");
    /* A sample without its parameter record: the GUIDs. */
    DISCBuiltinTopicSubscriptionData sample{{1, 2, 3, 0x1C1}, {1, 2, 3, 4}, nullptr};
    // The sample holds the participant GUID first and its own GUID second, while the text shows
    // them the other way round: objectId 4 comes first, then 0x1C1 as 449. Printing ends there,
    // with no line for the missing record.
    DISCBuiltinTopicSubscriptionDataPluginSupport_print(&sample, "sub", 0);
    EXPECT_EQ(output(), "sub:\n   guid:\n      hostId: 1\n      appId: 2\n      instanceId: 3\n      objectId: 4\n"
                        "   participant guid:\n      hostId: 1\n      appId: 2\n      instanceId: 3\n"
                        "      objectId: 449\n");
}

TEST_F(BuiltinDataPrint, ValuePrintersIndentBelowTheirLevel)
{
    const ORXNtpTime period = {2, 0x80000000u};
    // Without a description no heading is printed, yet the value still goes one level deeper:
    // level 1 gives six spaces.
    DISCBuiltin_printDeadlineQosPolicy(&period, 1);
    EXPECT_EQ(output(), "      deadlinePeriod: {00000002,80000000}\n");
    const int32_t kind = 1;
    // With a description the heading stands at the given level and the value one level below it.
    DISCBuiltin_printOwnershipQosPolicy(&kind, "own", 0);
    EXPECT_EQ(output(), "own:\n   kind: 1\n");
    const uint32_t objectId = 0xC7u;
    // An object id is a single line at the given level itself, so level 2 gives six spaces, not
    // nine. The hexadecimal digits are not padded: 0xC7 prints as c7.
    DISCBuiltin_printObjectId(&objectId, "groupObjectID", 2);
    EXPECT_EQ(output(), "      groupObjectID: c7\n");
    char name[] = "n";
    // A present name is printed in quotes, while a null one shows as a bare NULL, which keeps it
    // apart from a name that reads "NULL".
    PRESEntityNameQosPolicy entity{name, nullptr};
    DISCBuiltin_printEntityNameQosPolicy(&entity, 0);
    EXPECT_EQ(output(), "   name: \"n\"\n   roleName: NULL\n");
    /* Out-of-range counts print what the record holds, never past it. */
    PRESDataRepresentationQosPolicy representation{};
    // A length of 9 against four stored values: the listing has to end with index 3.
    representation.length = 9;
    representation.maximum = 4;
    DISCBuiltin_printDataRepresentationQosPolicy(&representation, 0);
    // Matching the last entry together with the line after it shows that no value_buffer[4] comes
    // between them.
    EXPECT_NE(output().find("value_buffer[3]: 0\n   compression_mask_ids: 0\n"), std::string::npos);
}

} // namespace
