/* Comparison of publication and subscription data: each compared member
 * changed in turn, the members left out, the asymmetric virtual GUID rule,
 * and the value comparisons of the QoS policies. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cdr/typeObject/TypeObject.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "support/LogFixture.h"
#include "xcdr/typeObject/TypeObject.h"

namespace {

/* Storage for the members that point to buffers; one per sample. */
struct Buffers {
    // One row for each octet sequence, in the order fill() assigns them: row 0 user data, row 1
    // group data, row 2 topic data. The rows are eight bytes long but a sequence uses three, so a
    // test can lengthen one and stay inside its storage.
    uint8_t octets[3][8] = {};
    char partition[16] = "p";
    char aliases[2][16] = {"a", "b"};
    PRESProperty properties[1] = {};
    PRESProperty tags[1] = {};
    // The first two are the name and value of the one property, the last two those of the one data
    // tag.
    char names[4][16] = {"n", "v", "t", "w"};
    char entityName[PRES_ENTITY_NAME_MAX + 1] = "name";
    PRESLocatorFilter filters[1] = {};
    char filterName[16] = "f";
    char expression[16] = "e";
    // Holds the content filter's parameters as NUL-terminated strings laid end to end.
    char cfBuffer[64] = {};
    // In the order fillSubscription() assigns them: content filter name, related topic name,
    // filter name, filter expression.
    char cfNames[4][16] = {"c", "r", "DDSSQL", "x = %0"};
};

/* A sample whose every pointer member holds a value, so that each row can
 * change it. */
template <typename Sample>
void fill(Sample *s, Buffers *b)
{
    DISCBuiltinEndpointParameter &c = s->parameter->common;
    // Both samples get the same identity values here, so whatever difference a test then sees is
    // one it made itself.
    s->guid = {1, 2, 3, 0x102};
    s->participantGuid = {1, 2, 3, 0x1C1};
    c.unicastLocator.count = 1;
    c.unicastLocator.locators[0].kind = 1;
    c.unicastLocator.locators[0].port = 7400;
    PRESSequenceOctet *octets[] = {&c.userDataQosPolicy, &c.groupDataQosPolicy, &c.topicDataQosPolicy};
    // Each sequence is written as maximum, length, buffer: room for 8 octets, 3 in use. Only the
    // first three bytes of a row take part in a comparison.
    for (int i = 0; i < 3; ++i) {
        *octets[i] = {8, 3, b->octets[i]};
    }
    // The length of a string sequence counts the terminating NUL, so the one-letter string "p" has
    // length 2. The two alias lists are built the same way.
    c.partitionQosPolicy = {16, 2, b->partition};
    c.topicAliasNames = {16, 2, b->aliases[0]};
    c.typeAliasNames = {16, 2, b->aliases[1]};
    // The property points at the name strings instead of owning text, so a row can change names[1]
    // and thereby the value, with every pointer and count left as it was.
    b->properties[0] = {b->names[0], b->names[1], 1};
    c.propertyQosPolicy.value = {1, 1, b->properties, 0, 0, nullptr};
    b->tags[0] = {b->names[2], b->names[3], 0};
    c.dataTagQosPolicy.tags = {1, 1, b->tags, 0, 0, nullptr};
    c.entityName.name = b->entityName;
}

// Adds what only a publication carries, after fill() has set the common part. The filter
// expression "e" has length 2 because its NUL is counted.
void fillPublication(DISCBuiltinTopicPublicationData *s, Buffers *b)
{
    fill(s, b);
    PRESSequenceLocatorFilterProperty &lf = s->parameter->locatorFilterQosProperty;
    b->filters[0].locatorCount = 1;
    b->filters[0].locators[0].kind = 1;
    b->filters[0].filterExpression = b->expression;
    b->filters[0].expressionLength = 2;
    lf = {1, 1, b->filters, b->filterName, 0, 0, nullptr};
    s->parameter->topicQueryPublicationProperty = {0, 0};
}

// Adds the content filter and the other members only a subscription carries. The epoch is set to 5
// so that a row can make it differ by writing 6.
void fillSubscription(DISCBuiltinTopicSubscriptionData *s, Buffers *b)
{
    fill(s, b);
    PRESContentFilterProperty &cf = s->parameter->contentFilterProperty;
    // Two parameters, "x" and "y", take four bytes with their NULs. Byte 2 is therefore the first
    // letter of the second parameter, and a change there is found only if the comparison goes past
    // the first NUL.
    std::memcpy(b->cfBuffer, "x\0y\0", 4);
    cf.contentFilterName = b->cfNames[0];
    cf.relatedTopicName = b->cfNames[1];
    cf.filterName = b->cfNames[2];
    cf.filterExpression = b->cfNames[3];
    cf.parameters = (uint8_t *)b->cfBuffer;
    cf.parameterCount = 2;
    s->parameter->typeConsistency = {};
    s->parameter->_propertyChangeEpoch = 5;
}

// Two samples of one kind, each with storage of its own: a points into ba and b into bb. Equal
// samples thus hold equal contents at different addresses, so comparing pointers would not pass.
// Do not copy a filled Pair, since the copied samples would still point into the source's buffers.
template <typename Sample>
struct Pair {
    Sample a{};
    Sample b{};
    Buffers ba;
    Buffers bb;
};

using Pub = DISCBuiltinTopicPublicationData;
using Sub = DISCBuiltinTopicSubscriptionData;

// One change to a sample. It gets the sample for members held by value and the buffers for
// contents behind a pointer. In the tests that expect a difference, the label must also be text
// that the comparison logs for that member, because they search the captured log for it.
template <typename Sample>
struct Row {
    const char *label;
    std::function<void(Sample &, Buffers &)> change;
};

// Keeps one pair of publications and one pair of subscriptions, filled alike before each test. A
// test changes one side, usually b, compares, and calls the matching reset before the next change.
// The base class captures the log of the DISC module, which the tests then search and count.
class BuiltinDataCompare : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        // Initialization happens once per test. The resets that follow reuse the same records, so
        // they must come after all four calls.
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&pub_.a, 1), 1);
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&pub_.b, 1), 1);
        ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sub_.a, 1), 1);
        ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sub_.b, 1), 1);
        resetPublication();
        resetSubscription();
    }
    void TearDown() override
    {
        // The samples are finalized while the buffers they point into still exist, as both are
        // members of the fixture.
        for (Pub *p : {&pub_.a, &pub_.b}) {
            DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(p, 1);
        }
        for (Sub *s : {&sub_.a, &sub_.b}) {
            DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(s, 1);
        }
        ModuleLogFixture::TearDown();
    }
    // Brings both samples back to the same state, whatever a row did to either of them. Tests that
    // make several changes in turn depend on this, or one difference would hide the next.
    void resetPublication()
    {
        // The defaults go in first, because fill() sets only some of the members. Values such as
        // strength or sendQueueSize return to their start only through this call, and the fill
        // then puts the pointers and lengths on top.
        for (Pub *p : {&pub_.a, &pub_.b}) {
            ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(p, nullptr), 1);
        }
        pub_.ba = Buffers{};
        pub_.bb = Buffers{};
        fillPublication(&pub_.a, &pub_.ba);
        fillPublication(&pub_.b, &pub_.bb);
    }
    void resetSubscription()
    {
        for (Sub *s : {&sub_.a, &sub_.b}) {
            ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(s, nullptr), 1);
        }
        // Fresh buffers undo changes made to the contents, and filling again restores the pointers
        // and lengths, for example an entity name that a row has set to null.
        sub_.ba = Buffers{};
        sub_.bb = Buffers{};
        fillSubscription(&sub_.a, &sub_.ba);
        fillSubscription(&sub_.b, &sub_.bb);
    }
    // The first sample is always a, so a negative result means a sorts before b for members that
    // have an order. Logging is on unless the caller passes 0.
    int32_t comparePub(int32_t log = 1)
    {
        return DISCBuiltinTopicPublicationDataPluginSupport_compare(&pub_.a, &pub_.b, log);
    }
    int32_t compareSub(int32_t log = 1)
    {
        return DISCBuiltinTopicSubscriptionDataPluginSupport_compare(&sub_.a, &sub_.b, log);
    }
    Pair<Pub> pub_;
    Pair<Sub> sub_;
};

// Shorthand for the rows below. Both macros need a variable named s in scope that is a sample or a
// reference to one; they do not work with the pointer that fill() takes.
#define P(MEMBER) s.parameter->MEMBER
#define C(MEMBER) s.parameter->common.MEMBER

/* The members both kinds compare alike, changed on the second sample. */
template <typename Sample>
std::vector<Row<Sample>> sharedRows()
{
    // Each row makes a single change. Where a row writes to the buffers, the length stays the same
    // and the byte lies within it: the user data row changes byte 2 of 3, while byte 3 would be
    // outside the sequence and go unnoticed.
    return {
        {"guid", [](Sample &s, Buffers &) { s.guid.objectId = 0x202; }},
        {"participantGuid", [](Sample &s, Buffers &) { s.participantGuid.hostId = 9; }},
        {"topic", [](Sample &s, Buffers &) { std::strcpy(C(topic), "Other"); }},
        {"typeName", [](Sample &s, Buffers &) { std::strcpy(C(typeName), "T"); }},
        {"reliabilityQosPolicy", [](Sample &s, Buffers &) { C(reliabilityQosPolicy.kind) = 7; }},
        {"livelinessQosPolicy.kind", [](Sample &s, Buffers &) { C(livelinessQosPolicy.kind) = 2; }},
        {"livelinessQosPolicy.leaseDuration",
         [](Sample &s, Buffers &) { C(livelinessQosPolicy.leaseDuration.sec) = 5; }},
        {"durabilityQosPolicy.kind", [](Sample &s, Buffers &) { C(durabilityQosPolicy.kind) = 1; }},
        {"ownershipQosPolicy.kind", [](Sample &s, Buffers &) { C(ownershipKind) = 1; }},
        {"presentationQosPolicy.accessScope", [](Sample &s, Buffers &) { C(presentationQosPolicy.accessScope) = 1; }},
        {"presentationQosPolicy.coherentAccess",
         [](Sample &s, Buffers &) { C(presentationQosPolicy.coherentAccess) = 1; }},
        {"presentationQosPolicy.orderedAccess",
         [](Sample &s, Buffers &) { C(presentationQosPolicy.orderedAccess) = 1; }},
        {"destinationOrderQosPolicy.kind", [](Sample &s, Buffers &) { C(destinationOrderQosPolicy.kind) = 1; }},
        {"deadlineQosPolicy.deadlinePeriod", [](Sample &s, Buffers &) { C(deadlinePeriod.frac) = 1; }},
        {"latencyBudgetQosPolicy.duration", [](Sample &s, Buffers &) { C(latencyBudget.sec) = 1; }},
        {"userDataQosPolicy", [](Sample &, Buffers &b) { b.octets[0][2] = 1; }},
        {"dataRepresentationQosPolicy",
         [](Sample &s, Buffers &) {
             /* XCDR2: a list of just XCDR says what an empty one says. */
             C(dataRepresentationQosPolicy.length) = 1;
             C(dataRepresentationQosPolicy.value[0]) = 2;
         }},
        {"groupDataQosPolicy", [](Sample &s, Buffers &) { C(groupDataQosPolicy.length) = 2; }},
        {"topicDataQosPolicy", [](Sample &, Buffers &b) { b.octets[2][0] = 0xFF; }},
        {"propertyQosPolicy", [](Sample &, Buffers &b) { b.names[1][0] = 'w'; }},
        {"dataTagQosPolicy", [](Sample &, Buffers &b) { b.names[3][0] = 'z'; }},
        {"serviceQosPolicy", [](Sample &s, Buffers &) { C(serviceQosPolicy.kind) = 1; }},
        {"virtualGuid", [](Sample &s, Buffers &) { C(virtualGuid.appId) = 4; }},
        {"protocolVersion", [](Sample &s, Buffers &) { C(protocolVersion) = 0x0205; }},
        {"vendorId", [](Sample &s, Buffers &) { C(vendorId) = 1; }},
        {"productVersion", [](Sample &s, Buffers &) { C(productVersion.minor) = 1; }},
        {"disableAcks", [](Sample &s, Buffers &) { C(disablePositiveAcks) = 1; }},
        {"typeInformation",
         [](Sample &s, Buffers &) {
             // Static, because the sample keeps the address after the lambda has returned and both
             // comparisons of the row still use it.
             static DDS_XTypes_TypeInformation info{};
             C(typeInformation) = &info;
         }},
        {"securityProtectionInfo", [](Sample &s, Buffers &) { C(securityProtectionInfo.bitmask) = 0x80000001u; }},
        {"orxSecurityAttributes", [](Sample &s, Buffers &) { C(orxSecurityAttributes) = 0x80000004u; }},
        {"securityAlgorithmInfo", [](Sample &s, Buffers &) { C(securityAlgorithmInfo.required) = 1; }},
        {"topicAliasNames", [](Sample &, Buffers &b) { b.aliases[0][0] = 'c'; }},
        {"typeAliasNames", [](Sample &s, Buffers &) { C(typeAliasNames.length) = 0; }},
        {"typeProperties", [](Sample &s, Buffers &) { C(typeProperties) = 1; }},
    };
}

// The baseline for the other tests. Unless freshly filled samples compare equal, without a logged
// mismatch, an unequal result after a change proves nothing about that change.
TEST_F(BuiltinDataCompare, EqualSamplesCompareEqual)
{
    EXPECT_EQ(comparePub(), 0);
    EXPECT_EQ(compareSub(), 0);
    EXPECT_EQ(logtest::countLogged("FAILED TO VALIDATE"), 0);
}

/* A security info mask counts only when one side has its valid bit (31)
 * set: masks that differ in bit 30 alone compare equal, on both kinds. */
TEST_F(BuiltinDataCompare, SecurityInfoMasksWithoutTheValidBitCompareEqual)
{
    pub_.b.parameter->common.securityProtectionInfo = {0x40000000u, 0x40000000u};
    sub_.b.parameter->common.securityProtectionInfo = {0x40000000u, 0x40000000u};
    EXPECT_EQ(comparePub(), 0);
    EXPECT_EQ(compareSub(), 0);
    // 0xC0000000 has bits 31 and 30 set. The valid bit on this one side is enough to make the
    // masks count, although the other sample was left as it was filled.
    pub_.b.parameter->common.securityProtectionInfo = {0xC0000000u, 0};
    EXPECT_NE(comparePub(), 0);
}

// Applies each row to b alone and expects four things: an unequal result, the member's label in
// the log, exactly one mismatch message, and an unequal result with the samples swapped.
TEST_F(BuiltinDataCompare, EachPublicationMemberChangedIsUnequal)
{
    std::vector<Row<Pub>> rows = sharedRows<Pub>();
    const std::vector<Row<Pub>> own = {
        {"unicastLocator.policy.count", [](Pub &s, Buffers &) { C(unicastLocator.count) = 2; }},
        {"unicastLocator.policy.locatorList[i]", [](Pub &s, Buffers &) { C(unicastLocator.locators[0].port) = 1; }},
        {"expectsAck", [](Pub &s, Buffers &) { P(expectsAck) = 0; }},
        {"sendQueueSize", [](Pub &s, Buffers &) { P(sendQueueSize) = 2; }},
        {"strength", [](Pub &s, Buffers &) { P(strength) = 2; }},
        {"persistence", [](Pub &s, Buffers &) { P(persistence.sec) = 2; }},
        {"durabilityServiceQosPolicy.serviceCleanupDelay",
         [](Pub &s, Buffers &) { P(durabilityServiceQosPolicy.serviceCleanupDelay.frac) = 2; }},
        {"durabilityServiceQosPolicy.history.kind",
         [](Pub &s, Buffers &) { P(durabilityServiceQosPolicy.historyKind) = 1; }},
        {"durabilityServiceQosPolicy.history.depth",
         [](Pub &s, Buffers &) { P(durabilityServiceQosPolicy.historyDepth) = 3; }},
        {"durabilityServiceQosPolicy.resourceLimits.sampleCount.maximal",
         [](Pub &s, Buffers &) { P(durabilityServiceQosPolicy.resourceLimits.maxSamples) = 3; }},
        {"durabilityServiceQosPolicy.resourceLimits.instanceCount.maximal",
         [](Pub &s, Buffers &) { P(durabilityServiceQosPolicy.resourceLimits.maxInstances) = 3; }},
        {"durabilityServiceQosPolicy.resourceLimits.maxSamplesPerInstance",
         [](Pub &s, Buffers &) { P(durabilityServiceQosPolicy.resourceLimits.maxSamplesPerInstance) = 3; }},
        {"lifespanQosPolicy.duration", [](Pub &s, Buffers &) { P(lifespan.sec) = 3; }},
        {"partitionQosPolicy", [](Pub &, Buffers &b) { b.partition[0] = 'q'; }},
        {"groupOid", [](Pub &s, Buffers &) { C(groupObjectID) = 3; }},
        {"maxSampleSerializedSize", [](Pub &s, Buffers &) { P(maxSampleSerializedSize) = 3; }},
        {"groupVirtualGuid", [](Pub &s, Buffers &) { P(groupVirtualGuid.instanceId) = 3; }},
        {"locatorFilterQosProperty", [](Pub &, Buffers &b) { b.expression[0] = 'g'; }},
        {"publicationName", [](Pub &, Buffers &b) { b.entityName[0] = 'm'; }},
        {"topicQueryPublicationProperty", [](Pub &s, Buffers &) { P(topicQueryPublicationProperty.sessionDepth) = 3; }},
        {"typeObjectV1",
         [](Pub &s, Buffers &) {
             static ORXCdrTypeObject object{};
             C(typeObjectV1) = &object;
         }},
        {"relatedReaderGuid", [](Pub &s, Buffers &) { C(relatedEndpointGuid.hostId) = 3; }},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    // The shared table gives 34 rows and the one above 22. A newly compared member needs a row in
    // one of them and a higher number here.
    EXPECT_EQ(rows.size(), 56u); /* every compared member of the publication */
    for (const Row<Pub> &row : rows) {
        SCOPED_TRACE(row.label);
        resetPublication();
        // Cleared after the reset and before the change, so that the count below covers just this
        // row's logged comparison.
        logtest::clearCaptured();
        row.change(pub_.b, pub_.bb);
        EXPECT_NE(comparePub(), 0);
        EXPECT_TRUE(logtest::logged(row.label));
        EXPECT_EQ(logtest::countLogged("FAILED TO VALIDATE"), 1);
        // Only inequality is asked of the swapped order, not the opposite sign, because some
        // members give the same negative result both ways. Logging is off here.
        EXPECT_NE(DISCBuiltinTopicPublicationDataPluginSupport_compare(&pub_.b, &pub_.a, 0), 0);
    }
}

// The same procedure for subscriptions, with the shared rows first and then the members whose
// comparison or label is particular to them. Locators, for instance, are logged here under one
// label, where a publication tells the count from the list entries.
TEST_F(BuiltinDataCompare, EachSubscriptionMemberChangedIsUnequal)
{
    std::vector<Row<Sub>> rows = sharedRows<Sub>();
    const std::vector<Row<Sub>> own = {
        {"unicastLocator.policy", [](Sub &s, Buffers &) { C(unicastLocator.locators[0].address[3]) = 1; }},
        {"multicastLocator", [](Sub &s, Buffers &) { P(multicastLocator.kind) = 1; }},
        {"recvQueueSize", [](Sub &s, Buffers &) { P(recvQueueSize) = 2; }},
        {"minimumSeparation", [](Sub &s, Buffers &) { P(minimumSeparation.frac) = 2; }},
        {"durabilityQosPolicy.directCommunication",
         [](Sub &s, Buffers &) { C(durabilityQosPolicy.directCommunication) = 0; }},
        {"contentFilterProperty", [](Sub &, Buffers &b) { b.cfBuffer[2] = 'z'; }},
        {"expectsInlineQos", [](Sub &s, Buffers &) { P(expectsInlineQos) = 1; }},
        {"expectsVirtualHB", [](Sub &s, Buffers &) { P(expectsVirtualHB) = 0; }},
        {"subscriptionName", [](Sub &s, Buffers &) { C(entityName.name) = nullptr; }},
        {"typeConsistency", [](Sub &s, Buffers &) { P(typeConsistency.kind) = 1; }},
        {"typeObjectV1",
         [](Sub &s, Buffers &) {
             static ORXCdrTypeObject object{};
             C(typeObjectV1) = &object;
         }},
        {"_propertyChangeEpoch", [](Sub &s, Buffers &) { P(_propertyChangeEpoch) = 6; }},
        {"relatedWriterGuid", [](Sub &s, Buffers &) { C(relatedEndpointGuid.objectId) = 3; }},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    for (const Row<Sub> &row : rows) {
        SCOPED_TRACE(row.label);
        resetSubscription();
        logtest::clearCaptured();
        row.change(sub_.b, sub_.bb);
        EXPECT_NE(compareSub(), 0);
        EXPECT_TRUE(logtest::logged(row.label));
        EXPECT_EQ(logtest::countLogged("FAILED TO VALIDATE"), 1);
        EXPECT_NE(DISCBuiltinTopicSubscriptionDataPluginSupport_compare(&sub_.b, &sub_.a, 0), 0);
    }
}

// The first two changes here make publications unequal but must leave subscriptions equal, so the
// two comparisons cannot simply share one list of members.
TEST_F(BuiltinDataCompare, SubscriptionIgnoresWhatItDoesNotCarryOrCompare)
{
    const std::vector<Row<Sub>> ignored = {
        {"partition", [](Sub &, Buffers &b) { b.partition[0] = 'q'; }},
        {"groupObjectID", [](Sub &s, Buffers &) { C(groupObjectID) = 3; }},
        {"storage", [](Sub &s, Buffers &) { C(durabilityQosPolicy.storageSettings.vacuum) = 0; }},
    };
    for (const Row<Sub> &row : ignored) {
        SCOPED_TRACE(row.label);
        resetSubscription();
        row.change(sub_.b, sub_.bb);
        EXPECT_EQ(compareSub(), 0);
    }
    /* Locators compare kind, address and port only. */
    resetSubscription();
    sub_.b.parameter->common.unicastLocator.locators[0].encapsulationCount = 1;
    sub_.b.parameter->common.unicastLocator.locators[0].encapsulations[0] = 2;
    EXPECT_EQ(compareSub(), 0);
    /* Without the log flag nothing is logged. */
    resetSubscription();
    sub_.b.parameter->recvQueueSize = 9;
    logtest::clearCaptured();
    // The flag governs only the logging: the difference is still reported through the result.
    EXPECT_EQ(compareSub(0), -1);
    EXPECT_EQ(logtest::countLogged("FAILED TO VALIDATE"), 0);
}

// A zero virtual GUID in the first sample matches a second sample whose virtual GUID is its own
// endpoint GUID. The rule does not work the other way round, so callers must keep the order of the
// arguments.
TEST_F(BuiltinDataCompare, ZeroVirtualGuidMatchesTheReceivedEndpointGuidInThatOrderOnly)
{
    /* b is the received copy: its virtual GUID is its endpoint GUID. */
    pub_.b.parameter->common.virtualGuid = pub_.b.guid;
    EXPECT_EQ(comparePub(), 0);
    logtest::clearCaptured();
    // The same two samples swapped: now the zero virtual GUID is in the second one, and the member
    // counts as different.
    EXPECT_NE(DISCBuiltinTopicPublicationDataPluginSupport_compare(&pub_.b, &pub_.a, 1), 0);
    EXPECT_TRUE(logtest::logged("virtualGuid"));
}

// Fixes the exact results, which are not uniform: some members give only a sign, some a numeric
// difference, and one gives -1 whichever sample comes first. Callers can rely on zero or nonzero,
// but not on the size of the number.
TEST_F(BuiltinDataCompare, ResultsFollowTheMembersOrder)
{
    pub_.b.guid.hostId = 0xFFFFFFFFu; /* unsigned words */
    // The host ids are 1 and 0xFFFFFFFF. Read as signed, the second would be -1 and sort first,
    // giving 1 instead.
    EXPECT_EQ(comparePub(0), -1);
    resetPublication();
    pub_.b.parameter->common.serviceQosPolicy.kind = 3; /* a difference */
    // The result is the first kind minus the second, 0 - 3.
    EXPECT_EQ(comparePub(0), -3);
    resetPublication();
    pub_.b.parameter->common.groupDataQosPolicy.length = 5; /* lengths: difference */
    // 3 - 5 = -2. The lengths alone decide, since the bytes behind both sequences are all zero.
    EXPECT_EQ(comparePub(0), -2);
    resetPublication();
    std::strcpy(pub_.a.parameter->common.topic, "\xE9"); /* unsigned bytes */
    // The byte 0xE9 is 233 unsigned but -23 as a signed char, which would sort it before plain
    // ASCII letters.
    EXPECT_EQ(comparePub(0), 1);
    resetPublication();
    static ORXCdrTypeObject object{};
    pub_.a.parameter->common.typeObjectV1 = &object; /* -1 in either order */
    EXPECT_EQ(comparePub(0), -1);
    // Having the type object on one side only gives -1 in both orders, so for this member the
    // result means unequal and must not be used for sorting.
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(&pub_.b, &pub_.a, 0), -1);
    /* A missing sample or record comes first. */
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(nullptr, &pub_.a, 0), -1);
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(&pub_.a, nullptr, 0), 1);
    // Two missing samples count as equal, which keeps the comparison usable when neither side has
    // data.
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(nullptr, nullptr, 0), 0);
}

// Lengths are compared first and give their difference, 3 - 5 = -2. Only at equal length are the
// bytes compared.
TEST(BuiltinQosCompare, OctetSequencesCompareLengthsThenBytes)
{
    uint8_t x[5] = {1, 2, 3, 4, 5};
    uint8_t y[5] = {1, 2, 9, 4, 5};
    const PRESSequenceOctet three{5, 3, x};
    const PRESSequenceOctet five{5, 5, x};
    const PRESSequenceOctet otherFive{5, 5, y};
    const PRESSequenceOctet empty{0, 0, nullptr};
    EXPECT_EQ(DISCBuiltin_compareUserDataQosPolicy(&three, &five), -2);
    EXPECT_EQ(DISCBuiltin_compareUserDataQosPolicy(&five, &three), 2);
    // The first differing bytes are 3 and 9, yet the result is -1 and not -6: the byte comparison
    // gives a sign where the length comparison gives a difference.
    EXPECT_EQ(DISCBuiltin_compareUserDataQosPolicy(&five, &otherFive), -1);
    EXPECT_EQ(DISCBuiltin_compareUserDataQosPolicy(&otherFive, &five), 1);
    EXPECT_EQ(DISCBuiltin_compareUserDataQosPolicy(&empty, &empty), 0);
    EXPECT_EQ(DISCBuiltin_compareUserDataQosPolicy(&five, &five), 0);

    char p3[] = "ab";
    char p5[] = "abcd";
    const PRESSequenceString s3{3, 3, p3};
    const PRESSequenceString s5{5, 5, p5};
    // The lengths 3 and 5 count the NUL. Unlike the octet sequences above, the result here is -1
    // and not -2.
    EXPECT_EQ(DISCBuiltin_comparePartitionQosPolicy(&s3, &s5), -1);
    EXPECT_EQ(DISCBuiltin_comparePartitionQosPolicy(&s5, &s3), 1);
}

// Starts from two properties that share every string and changes one member of b at a time, going
// back to a copy of a in between.
TEST(BuiltinQosCompare, ContentFilterPropertiesCompareNamesThenParameters)
{
    char params[] = "1\0two";
    char otherParams[] = "1\0twp";
    PRESContentFilterProperty a{};
    a.contentFilterName = (char *)"cft";
    a.relatedTopicName = (char *)"topic";
    a.filterName = (char *)"DDSSQL";
    a.filterExpression = (char *)"x > %0";
    a.parameters = (uint8_t *)params;
    a.parameterCount = 2;
    PRESContentFilterProperty b = a;
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&a, &b), 0);
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&a, nullptr), -1);
    // One missing property gives -1 on either side, so again the sign says nothing about order.
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(nullptr, &a), -1);
    b.parameters = (uint8_t *)otherParams;
    // The first parameter "1" is the same in both. The second differs in its last letter, 'o'
    // before 'p', so all parameterCount strings have to be walked.
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&a, &b), -1);
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&b, &a), 1);
    b = a;
    b.parameterCount = 1;
    // With the same parameter buffer, the larger count sorts later: 2 against 1 gives 1.
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&a, &b), 1);
    b = a;
    b.filterName = nullptr; /* none counts as empty */
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&a, &b), 1);
    a.filterName = (char *)"";
    // With the empty string on one side and null on the other, the two filter names are equal.
    EXPECT_EQ(DISCBuiltin_compareContentFilterProperty(&a, &b), 0);
}

// The first field decides whenever it differs: {1, 10} sorts after {0, 99} although 10 is less
// than 99, and before {2, 0} although 10 is more than 0. The depth matters only when the first
// fields are equal.
TEST(BuiltinQosCompare, TopicQueryPropertyComparesEnableThenDepth)
{
    const PRESTopicQueryPublicationProperty base{1, 10};
    const PRESTopicQueryPublicationProperty cases[] = {{0, 99}, {1, 9}, {1, 10}, {1, 11}, {2, 0}};
    const int32_t expected[] = {1, 1, 0, -1, -1};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(DISCBuiltin_compareTopicQueryPublicationProperty(&base, &cases[i]), expected[i]) << i;
    }
}

// Makes one difference at a time in the second sequence and takes it back before the next, so each
// result belongs to one member.
TEST(BuiltinQosCompare, LocatorFiltersCompareCountsLocatorsAndExpressions)
{
    PRESLocatorFilter fa[1] = {};
    PRESLocatorFilter fb[1] = {};
    char ea[] = "e1";
    char eb[] = "e1";
    char nameA[] = "n";
    char nameB[] = "m"; /* not compared */
    for (PRESLocatorFilter *f : {&fa[0], &fb[0]}) {
        f->locatorCount = 2;
        f->locators[0].kind = 1;
        f->locators[1].kind = 1;
        f->locators[1].port = 7411;
        // Two characters and the NUL.
        f->expressionLength = 3;
        f->expressionMaximum = 3;
    }
    fa[0].filterExpression = ea;
    fb[0].filterExpression = eb;
    PRESSequenceLocatorFilterProperty a{1, 1, fa, nameA, 0, 0, nullptr};
    PRESSequenceLocatorFilterProperty b{1, 1, fb, nameB, 0, 0, nullptr};
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), 0);
    fb[0].locators[1].port = 7412;
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), -1);
    fb[0].locators[1].port = 7411;
    fb[0].locatorCount = 4;
    // The counts give their difference, 2 - 4 = -2, while the port above and the expression length
    // below give only a sign.
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), -2);
    fb[0].locatorCount = 2;
    fb[0].expressionLength = 2;
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), 1);
    fb[0].expressionLength = 3;
    eb[1] = '0';
    // The text "e1" sorts after "e0". Only the sign is checked here, not the value.
    EXPECT_GT(PRESSequenceLocatorFilterProperty_compare(&a, &b), 0);
    b.length = 0;
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), 1);
    a.length = 0;
    // With both lengths at zero the sequences are equal, even though the filters still behind them
    // have different expressions.
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), 0);
}

// Puts the difference in the first of two filters and keeps the second equal. A loop that
// overwrote its result on each pass would end with the second filter's 0 and report the sequences
// as equal.
TEST(BuiltinQosCompare, LocatorFiltersCompareEveryFilterNotOnlyTheLast)
{
    PRESLocatorFilter fa[2] = {};
    PRESLocatorFilter fb[2] = {};
    char ea[2][3] = {"e1", "e2"};
    char eb[2][3] = {"e1", "e2"};
    for (int i = 0; i < 2; ++i) {
        for (PRESLocatorFilter *f : {&fa[i], &fb[i]}) {
            f->locatorCount = 1;
            f->locators[0].kind = 1;
            // Filter 0 gets port 7410 and filter 1 port 7411, the same on both sides, so the
            // filters within one sequence differ from each other.
            f->locators[0].port = 7410 + i;
            f->expressionLength = 3;
            f->expressionMaximum = 3;
        }
        fa[i].filterExpression = ea[i];
        fb[i].filterExpression = eb[i];
    }
    char name[] = "n";
    PRESSequenceLocatorFilterProperty a{2, 2, fa, name, 0, 0, nullptr};
    PRESSequenceLocatorFilterProperty b{2, 2, fb, name, 0, 0, nullptr};
    EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&a, &b), 0);
    eb[0][1] = '9';
    EXPECT_LT(PRESSequenceLocatorFilterProperty_compare(&a, &b), 0) << "the first filter's expression";
    // The expression is restored first, so that the next result can come only from the locator.
    eb[0][1] = '1';
    fb[0].locators[0].port = 7300;
    EXPECT_NE(PRESSequenceLocatorFilterProperty_compare(&a, &b), 0) << "the first filter's locator";
}

} // namespace
