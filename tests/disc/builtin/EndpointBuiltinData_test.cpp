/* Publication and subscription data: defaults, application samples, the
 * maximum serialized size and the locator-filter buffer size. */
#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointBuiltinData_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mig/interpreter/Interpreter.h"
#include "osapi/memory/Heap.h"
#include "disc/builtin/BuiltinTestSupport.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

namespace {

// The tests that look for a logged message run on this fixture, which is set up with the module's
// log masks. The size tests further down check return values alone and use plain suites.
class EndpointDataTest : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {};

// The seconds field is 64 bits wide, so 0xFFFFFFFF is a positive number here and not -1.
constexpr ORXNtpTime kInfinite = {INT64_C(0xFFFFFFFF), UINT32_C(0xFFFFFFFF)};

// Exact comparison of both parts: a default that is off by one fraction unit counts as different.
bool sameTime(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

bool zeroGuid(const MIGRtpsGuid &g) { return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0; }

/* Every common default of the record. */
void expectCommonDefaults(const DISCBuiltinEndpointParameter &c, int32_t reliabilityKind, const ORXNtpTime &tolerance)
{
    // The two parameters of this helper carry the common defaults that differ between the sides:
    // publications expect reliability kind 2, subscriptions kind 1, and the timestamp tolerances
    // differ too.
    EXPECT_EQ(c.unicastLocator.isDefault, 1);
    EXPECT_EQ(c.unicastLocator.count, 0);
    // Every slot of the array is checked although count is 0, so values left over in unused slots
    // are noticed.
    for (const ORXNetioLocator &l : c.unicastLocator.locators) {
        EXPECT_EQ(l.kind, -1);
        EXPECT_EQ(l.port, 0u);
        EXPECT_EQ(l.hostname, nullptr);
    }
    EXPECT_STREQ(c.topic, "DefaultTopic");
    EXPECT_STREQ(c.typeName, "");
    EXPECT_EQ(c.groupObjectID, 0u);
    EXPECT_EQ(c.typeCode, nullptr);
    EXPECT_EQ(c.typeObjectV1, nullptr);
    const PRESDurabilityQosPolicy &d = c.durabilityQosPolicy;
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.directCommunication, 1);
    EXPECT_EQ(d.writerDepth, 0);
    EXPECT_EQ(d.storageSettings.enable, 0);
    EXPECT_EQ(d.storageSettings.fileName, nullptr);
    EXPECT_EQ(d.storageSettings.traceFileName, nullptr);
    EXPECT_EQ(d.storageSettings.journalKind, 4);
    EXPECT_EQ(d.storageSettings.synchronizationKind, 0);
    EXPECT_EQ(d.storageSettings.vacuum, 1);
    // Copying the words into a vector compares them in one step and also ties their number to
    // nine: a change of PRES_PERSISTENT_STORAGE_FURTHER_WORDS fails the comparison.
    const std::vector<int32_t> further(d.storageSettings.furtherSettings,
                                       d.storageSettings.furtherSettings + PRES_PERSISTENT_STORAGE_FURTHER_WORDS);
    EXPECT_EQ(further, (std::vector<int32_t>{1, -2, -2, -1, 32, 32, -2, 1, 1}));
    EXPECT_EQ(c.reliabilityQosPolicy.kind, reliabilityKind);
    EXPECT_TRUE(sameTime(c.reliabilityQosPolicy.maxBlockingTime, {0, 0x19999999u}));
    EXPECT_EQ(c.reliabilityQosPolicy.acknowledgmentKind, 0);
    EXPECT_EQ(c.reliabilityQosPolicy.instanceStateConsistencyKind, 0);
    EXPECT_EQ(c.reliabilityQosPolicy.maxSendWindowSize, 0);
    EXPECT_EQ(c.reliabilityQosPolicy.minSendWindowSize, 0);
    EXPECT_TRUE(sameTime(c.livelinessQosPolicy.leaseDuration, kInfinite));
    EXPECT_EQ(c.livelinessQosPolicy.kind, 0);
    EXPECT_EQ(c.livelinessQosPolicy.assertionsPerLeaseDuration, 3);
    EXPECT_EQ(c.ownershipKind, 0);
    EXPECT_EQ(c.presentationQosPolicy.accessScope, 0);
    EXPECT_EQ(c.presentationQosPolicy.coherentAccess, 0);
    EXPECT_EQ(c.presentationQosPolicy.orderedAccess, 0);
    EXPECT_EQ(c.presentationDrainOnAccess, 1);
    EXPECT_EQ(c.destinationOrderQosPolicy.kind, 0);
    EXPECT_EQ(c.destinationOrderQosPolicy.scope, 0);
    EXPECT_TRUE(sameTime(c.destinationOrderQosPolicy.sourceTimestampTolerance, tolerance));
    EXPECT_TRUE(sameTime(c.deadlinePeriod, kInfinite));
    EXPECT_TRUE(sameTime(c.latencyBudget, {0, 0}));
    // The loop takes addresses so that the three sequences in the record itself are inspected and
    // none is copied.
    for (const PRESSequenceOctet *o : {&c.userDataQosPolicy, &c.groupDataQosPolicy, &c.topicDataQosPolicy}) {
        EXPECT_EQ(o->length, 0u);
        EXPECT_EQ(o->maximum, 0u);
        EXPECT_EQ(o->buffer, nullptr);
    }
    EXPECT_EQ(c.partitionQosPolicy.length, 0u);
    EXPECT_EQ(c.partitionQosPolicy.buffer, nullptr);
    EXPECT_EQ(c.propertyQosPolicy.value.length, 0u);
    EXPECT_EQ(c.propertyQosPolicy.value.items, nullptr);
    // The list is empty but keeps a capacity of 4, unlike the octet sequences above, whose maximum
    // is 0 as well.
    EXPECT_EQ(c.dataRepresentationQosPolicy.maximum, 4u);
    EXPECT_EQ(c.dataRepresentationQosPolicy.length, 0u);
    EXPECT_EQ(c.dataRepresentationQosPolicy.compressionIds, 0u);
    EXPECT_EQ(c.dataRepresentationQosPolicy.writerCompressionLevel, 10);
    EXPECT_EQ(c.dataRepresentationQosPolicy.writerCompressionThreshold, 8192);
    EXPECT_TRUE(zeroGuid(c.virtualGuid));
    EXPECT_EQ(c.serviceQosPolicy.kind, 0);
    EXPECT_EQ(c.productVersion.major, 0);
    EXPECT_EQ(c.productVersion.revision, 0);
    EXPECT_EQ(c.unknownMustUnderstand, 0);
    EXPECT_EQ(c.disablePositiveAcks, 0);
    EXPECT_EQ(c.entityName.name, nullptr);
    EXPECT_EQ(c.entityName.roleName, nullptr);
    EXPECT_EQ(c.securityProtectionInfo.bitmask, 0u);
    EXPECT_EQ(c.securityProtectionInfo.pluginBitmask, 0u);
    // This word defaults to its top bit alone, while the other security words default to zero.
    EXPECT_EQ(c.orxSecurityAttributes, 0x80000000u);
    EXPECT_EQ(c.securityAlgorithmInfo.supported, 0u);
    EXPECT_EQ(c.securityAlgorithmInfo.required, 0u);
    EXPECT_TRUE(zeroGuid(c.relatedEndpointGuid));
    EXPECT_EQ(c.topicAliasNames.length, 0u);
    EXPECT_EQ(c.typeAliasNames.length, 0u);
    EXPECT_EQ(c.typeInformation, nullptr);
    EXPECT_EQ(c.typeProperties, 0);
}

/* Fills a record with a byte pattern that no default has, keeping the
 * name buffers. */
template <typename Parameter>
void scribble(Parameter *p)
{
    // The buffers belong to the sample and are needed again by the setter and by finalize, so
    // their addresses are saved before the fill and restored after it. The record must come from
    // an initialize call that allocated them.
    char *topic = p->common.topic;
    char *typeName = p->common.typeName;
    std::memset(p, 0x5A, sizeof(*p));
    p->common.topic = topic;
    p->common.typeName = typeName;
    // Setting defaults frees these two names. With the fill pattern left in place it would free an
    // invalid address, so they become null. Names allocated before this call would be lost, so the
    // record must not own them yet.
    p->common.durabilityQosPolicy.storageSettings.fileName = nullptr;
    p->common.durabilityQosPolicy.storageSettings.traceFileName = nullptr;
    // A non-empty type name makes the reset to the empty string visible.
    std::strcpy(typeName, "SomeType");
}

TEST_F(EndpointDataTest, PublicationStartsAtItsDefaults)
{
    DISCBuiltinTopicPublicationData sample;
    // The sample starts as garbage to show that initialization does not rely on zeroed memory.
    std::memset(&sample, 0x33, sizeof(sample));
    // The last argument asks for a parameter record; with 0 the sample gets none, as a later test
    // shows.
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&sample, 1), 1);
    ASSERT_NE(sample.parameter, nullptr);
    /* Defaults are set again over a record full of other values. */
    scribble(sample.parameter);
    // Without a message context the participant GUID, protocol version and vendor id all end up
    // zero.
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(&sample, nullptr), 1);
    const PRESPsPublicationParameter &p = *sample.parameter;
    EXPECT_TRUE(zeroGuid(sample.guid));
    EXPECT_TRUE(zeroGuid(sample.participantGuid));
    EXPECT_EQ(p.common.protocolVersion, 0);
    EXPECT_EQ(p.common.vendorId, 0);
    expectCommonDefaults(p.common, 2, {0, 0x19999999u});
    EXPECT_EQ(p.sendQueueSize, 1);
    EXPECT_EQ(p.expectsAck, 1);
    EXPECT_EQ(p.maxSampleSerializedSize, 0);
    EXPECT_EQ(p.strength, 0);
    EXPECT_TRUE(sameTime(p.persistence, {0, 0}));
    const PRESDurabilityServiceQosPolicy &ds = p.durabilityServiceQosPolicy;
    EXPECT_TRUE(sameTime(ds.serviceCleanupDelay, {0, 0}));
    EXPECT_EQ(ds.historyKind, 0);
    EXPECT_EQ(ds.historyDepth, 1);
    const PRESResourceLimitsQosPolicy &rl = ds.resourceLimits;
    // The limits are gathered in one vector so that a failure prints all eight values; the order
    // of the members here must match the order of the expected numbers.
    EXPECT_EQ((std::vector<int32_t>{rl.maxSamples, rl.maxInstances, rl.maxSamplesPerInstance, rl.initialSamples,
                                    rl.initialInstances, rl.instanceHashBuckets, rl.maxSamplesPerRemoteWriter,
                                    rl.maxRemoteWriters}),
              (std::vector<int32_t>{2, -1, -1, 2, -1, -1, -1, 1}));
    EXPECT_TRUE(sameTime(p.lifespan, kInfinite));
    EXPECT_TRUE(zeroGuid(p.groupVirtualGuid));
    /* Left as they were: data tags, locator filters, topic-query property. */
    EXPECT_EQ(p.common.dataTagQosPolicy.tags.length, 0x5A5A5A5Au);
    // The fill byte repeated four times means the setter did not write the field. A caller that
    // reuses a record must therefore reset these fields itself; the pool initializer, tested
    // below, does clear them.
    EXPECT_EQ(p.locatorFilterQosProperty.length, 0x5A5A5A5Au);
    EXPECT_EQ(p.topicQueryPublicationProperty.enable, 0x5A5A5A5A);
    // The data tags and locator filters still hold the fill pattern here, so finalize must not
    // follow any pointer inside them.
    DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 1);
    EXPECT_EQ(sample.parameter, nullptr);
}

TEST_F(EndpointDataTest, SubscriptionStartsAtItsDefaults)
{
    DISCBuiltinTopicSubscriptionData sample;
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sample, 1), 1);
    // Filling the record after initialization ensures that the checks below see what the setter
    // wrote, not what initialization left.
    scribble(sample.parameter);
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(&sample, nullptr), 1);
    const PRESPsSubscriptionParameter &p = *sample.parameter;
    // For a subscription the reliability kind is 1 and the tolerance 30 whole seconds, against 2
    // and a fraction of a second for a publication.
    expectCommonDefaults(p.common, 1, {30, 0});
    EXPECT_EQ(p.recvQueueSize, 1);
    EXPECT_EQ(p.multicastLocator.kind, -1);
    EXPECT_EQ(p.multicastLocator.port, 0u);
    EXPECT_EQ(p.expectsInlineQos, 0);
    EXPECT_TRUE(sameTime(p.minimumSeparation, {0, 0}));
    EXPECT_EQ(p.contentFilterProperty.buffer, nullptr);
    EXPECT_EQ(p.contentFilterProperty.filterExpression, nullptr);
    EXPECT_EQ(p.contentFilterProperty.parameterCount, 0);
    EXPECT_EQ(p.expectsVirtualHB, 1);
    /* Left as they were. */
    EXPECT_EQ(p.typeConsistency.kind, 0x5A5A5A5A);
    // The same untouched pattern, eight bytes wide for this 64-bit field.
    EXPECT_EQ(p._propertyChangeEpoch, INT64_C(0x5A5A5A5A5A5A5A5A));
    DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&sample, 1);
    EXPECT_EQ(sample.parameter, nullptr);
}

TEST_F(EndpointDataTest, MessageContextGivesTheParticipantAndVersions)
{
    MIGInterpreterContext context{};
    // The prefix has three words and no object id, so the setter has to supply the fourth part of
    // the participant GUID.
    context.sourceGuidPrefix = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    context.sourceVersion = 0x0204;
    context.sourceVendorId = 0x0101;
    DISCBuiltinTopicPublicationData pub;
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&pub, 1), 1);
    // A non-zero GUID makes the reset visible: the context fills the participant GUID, while the
    // endpoint's own GUID is cleared.
    pub.guid = {1, 2, 3, 4};
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(&pub, &context), 1);
    EXPECT_EQ(pub.participantGuid.hostId, 0x01020304u);
    EXPECT_EQ(pub.participantGuid.appId, 0x05060708u);
    EXPECT_EQ(pub.participantGuid.instanceId, 0x090A0B0Cu);
    // The object id does not come from the context: 0x1C1 is the RTPS entity id of a participant.
    EXPECT_EQ(pub.participantGuid.objectId, 0x1C1u);
    EXPECT_TRUE(zeroGuid(pub.guid));
    EXPECT_EQ(pub.parameter->common.protocolVersion, 0x0204);
    EXPECT_EQ(pub.parameter->common.vendorId, 0x0101);
    DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&pub, 1);

    /* Without a parameter record: the GUIDs only, and success. */
    DISCBuiltinTopicSubscriptionData sub;
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sub, 0), 1);
    EXPECT_EQ(sub.parameter, nullptr);
    sub.guid = {1, 2, 3, 4};
    // A missing record is not an error, unlike a record without its name buffers, which the next
    // test covers.
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(&sub, &context), 1);
    EXPECT_EQ(sub.participantGuid.objectId, 0x1C1u);
    EXPECT_TRUE(zeroGuid(sub.guid));
    DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&sub, 1); /* nothing to free */
}

TEST_F(EndpointDataTest, MissingNameBufferFailsNamingIt)
{
    // Zero-initialized, so the topic pointer is null; the type name gets a real buffer to make the
    // topic the single reason for failure.
    PRESPsPublicationParameter p{};
    char typeName[DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE] = "T";
    DISCBuiltinTopicPublicationData sample{{}, {}, &p};
    p.common.typeName = typeName;
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(&sample, nullptr), 0);
    EXPECT_TRUE(logtest::logged("topic name"));
    // The topic is checked before the type name is written, so the old text "T" survives the
    // failed call.
    EXPECT_STREQ(typeName, "T");

    // Earlier messages are dropped so that the next check cannot be satisfied by the first
    // failure.
    logtest::clearCaptured();
    char topic[DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE] = "";
    PRESPsSubscriptionParameter s{};
    s.common.topic = topic;
    DISCBuiltinTopicSubscriptionData sub{{}, {}, &s};
    EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(&sub, nullptr), 0);
    EXPECT_TRUE(logtest::logged("type name"));
    // Failure does not undo earlier steps: the topic was already written when the missing type
    // name was found. After a failed call the record may be partly reset.
    EXPECT_STREQ(topic, "DefaultTopic");
}

TEST_F(EndpointDataTest, DefaultsAndFinalizeFreeTheDurabilityFileNames)
{
    DISCBuiltinTopicPublicationData sample;
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&sample, 1), 1);
    // This reference points into the sample's record and may be used just until the finalize call
    // that frees the record.
    PRESPersistentStorageSettings &storage = sample.parameter->common.durabilityQosPolicy.storageSettings;
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&storage.fileName, 8));
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&storage.traceFileName, 8));
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(&sample, nullptr), 1);
    // Null after the reset shows that the names were released and the pointers cleared, so a
    // second reset or finalize cannot free them again.
    EXPECT_EQ(storage.fileName, nullptr);
    EXPECT_EQ(storage.traceFileName, nullptr);
    // One name is allocated anew so that finalize, and not the setter, has something to free.
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&storage.fileName, 8));
    // With 0 the record stays with the sample and so does the file name, so a later call with 1 is
    // still needed to release them.
    DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 0); /* keeps everything */
    ASSERT_NE(sample.parameter, nullptr);
    DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 1); /* ASan sees a leak otherwise */
    EXPECT_EQ(sample.parameter, nullptr);
}

TEST_F(EndpointDataTest, SampleCreationLeaksNothingOnAnyAllocationFailure)
{
    // The walk repeats the function while making allocations fail. The function returns false when
    // creation failed and true once a sample was created and finalized, which completes the walk.
    const allocwalk::Result pub = allocwalk::walk([] {
        DISCBuiltinTopicPublicationData sample;
        if (!DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&sample, 1)) {
            // A failed initialization must clean up after itself and leave null, so the caller has
            // nothing to finalize.
            EXPECT_EQ(sample.parameter, nullptr);
            return false;
        }
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 1);
        return true;
    });
    EXPECT_TRUE(pub.completed);
    // The three points match the three pieces of a fresh sample: the record, the topic buffer and
    // the type name buffer. Another allocation in initialization has to be reflected here.
    EXPECT_EQ(pub.failurePoints, 3);
    const allocwalk::Result sub = allocwalk::walk([] {
        DISCBuiltinTopicSubscriptionData sample;
        if (!DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&sample, 1)) {
            EXPECT_EQ(sample.parameter, nullptr);
            return false;
        }
        DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&sample, 1);
        return true;
    });
    EXPECT_TRUE(sub.completed);
    EXPECT_EQ(sub.failurePoints, 3);
}

TEST_F(EndpointDataTest, PoolSamplesStartFromTheDefaultsWithTheirOwnDifferences)
{
    /* Against an application sample at its defaults the pool sample differs
     * first in the reliability kind (publication) or the protocol version
     * (subscription, whose default reliability kind is already 1). */
    char topic[DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE] = "DefaultTopic";
    char typeName[DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE] = "";
    DISCBuiltinTopicPublicationData appPub;
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&appPub, 1), 1);
    PRESPsPublicationParameter poolPubRecord;
    std::memset(&poolPubRecord, 0x5A, sizeof(poolPubRecord));
    // The fill pattern must not remain in the name pointers, because resetting storage settings
    // can free them.
    poolPubRecord.common.durabilityQosPolicy.storageSettings.fileName = nullptr;
    poolPubRecord.common.durabilityQosPolicy.storageSettings.traceFileName = nullptr;
    DISCBuiltinTopicPublicationData poolPub;
    std::memset(&poolPub, 0x33, sizeof(poolPub));
    // The pool path attaches a record supplied by the caller instead of allocating one, so the
    // stack record here is not passed to finalize.
    zeph::disc::detail::initializePoolPublication(&poolPub, &poolPubRecord);
    EXPECT_EQ(poolPub.parameter, &poolPubRecord);
    EXPECT_TRUE(zeroGuid(poolPub.guid));
    EXPECT_TRUE(zeroGuid(poolPub.participantGuid));
    // Pool records start without name buffers. The test attaches its own below, before comparing,
    // so that both samples have the same names.
    EXPECT_EQ(poolPubRecord.common.topic, nullptr);
    EXPECT_EQ(poolPubRecord.common.typeName, nullptr);
    EXPECT_EQ(poolPubRecord.common.reliabilityQosPolicy.kind, 1);
    EXPECT_EQ(poolPubRecord.common.protocolVersion, 0x0205);
    EXPECT_EQ(poolPubRecord.common.vendorId, 0);
    // Unlike the setter for application samples, the pool initializer also clears the data tags,
    // locator filters and topic-query property.
    EXPECT_EQ(poolPubRecord.common.dataTagQosPolicy.tags.length, 0u);
    EXPECT_EQ(poolPubRecord.locatorFilterQosProperty.filters, nullptr);
    EXPECT_EQ(poolPubRecord.topicQueryPublicationProperty.enable, 0);
    poolPubRecord.common.topic = topic;
    poolPubRecord.common.typeName = typeName;
    // The result is -1 because kind 1 is below kind 2. The protocol version 0x0205 against 0 would
    // have given 1, so the sign also shows that reliability is compared first.
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(&poolPub, &appPub, 1), -1);
    EXPECT_TRUE(logtest::logged("reliabilityQosPolicy"));
    poolPubRecord.common.reliabilityQosPolicy.kind = 2;
    poolPubRecord.common.protocolVersion = 0;
    // Once both known differences are removed the samples compare equal, which shows that there is
    // no further one among the compared fields.
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(&poolPub, &appPub, 1), 0);
    DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&appPub, 1);

    DISCBuiltinTopicSubscriptionData appSub;
    ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&appSub, 1), 1);
    PRESPsSubscriptionParameter poolSubRecord{};
    DISCBuiltinTopicSubscriptionData poolSub;
    zeph::disc::detail::initializePoolSubscription(&poolSub, &poolSubRecord);
    poolSubRecord.common.topic = topic;
    poolSubRecord.common.typeName = typeName;
    logtest::clearCaptured();
    // The reliability kinds are equal here, so the protocol version decides, and 0x0205 against 0
    // gives 1.
    EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_compare(&poolSub, &appSub, 1), 1);
    EXPECT_TRUE(logtest::logged("protocolVersion"));
    poolSubRecord.common.protocolVersion = 0;
    EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_compare(&poolSub, &appSub, 1), 0);
    DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&appSub, 1);
}

/* ---- Maximum serialized size ---------------------------------------------- */

DISCBuiltinEndpointSizeLimits zeroLimits()
{
    DISCBuiltinEndpointSizeLimits l{};
    // The alias counts are 1 and not 0 in this baseline; the base sizes below hold for exactly
    // these values, and the growth case for aliases starts from 1.
    l.topicAliasMaximumCount = 1;
    l.typeAliasMaximumCount = 1;
    return l;
}

TEST(EndpointDataMaxSize, ZeroLimitsGiveTheBaseSizes)
{
    const DISCBuiltinEndpointSizeLimits l = zeroLimits();
    // The second argument selects the encapsulation header and the third is the offset at which
    // the data starts.
    EXPECT_EQ(DISCBuiltinTopicPublicationData_getMaxSerializedSize(&l, 0, 0), 2492u);
    EXPECT_EQ(DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(&l, 0, 0), 2852u);
    // The header adds four bytes: 2492 + 4 = 2496.
    EXPECT_EQ(DISCBuiltinTopicPublicationData_getMaxSerializedSize(&l, 1, 0), 2496u);
    EXPECT_EQ(DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(&l, 1, 0), 2856u);
    /* Without encapsulation the size does not depend on where it starts
     * when that start is aligned; with it, the header pads to 2 (past the 32-bit end it takes what is left). */
    EXPECT_EQ(DISCBuiltinTopicPublicationData_getMaxSerializedSize(&l, 0, 8), 2492u);
    // One pad byte moves the header from offset 1 to 2, so the size is 1 + 4 + 2492 = 2497.
    EXPECT_EQ(DISCBuiltinTopicPublicationData_getMaxSerializedSize(&l, 1, 1), 2497u);
    // From 0xFFFFFFFC just 3 bytes remain up to 0xFFFFFFFF, so the header counts as 3 and the size
    // is 2492 + 3 = 2495.
    EXPECT_EQ(DISCBuiltinTopicPublicationData_getMaxSerializedSize(&l, 1, 0xFFFFFFFCu), 2495u);
}

struct GrowthCase {
    const char *name;
    // Changes one limit, or a pair that belongs together, in limits that otherwise stay at the
    // baseline.
    std::function<void(DISCBuiltinEndpointSizeLimits &)> set;
    uint32_t publication; /* size at alignment 0 without encapsulation */
    uint32_t subscription;
};

class EndpointDataMaxSizeGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(EndpointDataMaxSizeGrowth, EachLimitGrowsTheBound)
{
    // Each case starts from fresh limits, so the growth it measures comes from its own change
    // alone.
    DISCBuiltinEndpointSizeLimits l = zeroLimits();
    GetParam().set(l);
    // Both bounds are checked for every case, which also catches a limit that leaks into the wrong
    // side.
    EXPECT_EQ(DISCBuiltinTopicPublicationData_getMaxSerializedSize(&l, 0, 0), GetParam().publication);
    // The same limit can add different amounts: 4 bytes of group data raise the publication by 4
    // but the subscription by 8, because of the rounding in its tail.
    EXPECT_EQ(DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(&l, 0, 0), GetParam().subscription);
}

/* Each value follows the formulas by hand from the base sizes 2492 and
 * 2852: octet sequences round up to 4, the subscription's tail rounds down
 * to 8 before its last 584 bytes. */
const GrowthCase kGrowth[] = {
    {"userData", [](auto &l) { l.userDataMaximumLength = 5; }, 2492 + 8, 2852 + 8},
    {"groupData", [](auto &l) { l.groupDataMaximumLength = 4; }, 2492 + 4, 2852 + 8},
    {"topicData", [](auto &l) { l.topicDataMaximumLength = 16; }, 2492 + 16, 2852 + 16},
    {"partition", [](auto &l) { l.partitionMaximumLength = 10; }, 2492 + 12, 2852 + 16},
    {"maxPartitions", [](auto &l) { l.maximumPartitions = 2; }, 2492 + 16, 2852 + 16},
    {"typeCode", [](auto &l) { l.typeCodeMaximumLength = 100; }, 2492 + 104, 2852 + 104},
    {"typeObject", [](auto &l) { l.typeObjectMaximumSerializedLength = 100; }, 2492 + 104, 2852 + 104},
    {"typeObjectNone", [](auto &l) { l.typeObjectMaximumSerializedLength = -2; }, 2492, 2852},
    {"typeInformation", [](auto &l) { l.typeInformationEnabled = 1; }, 2492 + 96, 2852 + 96},
    {"typeInformationNegative", [](auto &l) { l.typeInformationEnabled = -1; }, 2492 + 96, 2852},
    {"properties",
     [](auto &l) {
         // Two entries sharing 64 bytes of text add 104, so 40 bytes are overhead beyond the text.
         l.propertyListMaximumLength = 2;
         l.propertyStringMaximumLength = 64;
     },
     2492 + 104, 2852 + 104},
    {"dataTags",
     [](auto &l) {
         // One entry with 32 bytes of text adds 56, so the overhead is 24 here against 40 for the
         // two properties above.
         l.dataTagListMaximumLength = 1;
         l.dataTagStringMaximumLength = 32;
     },
     2492 + 56, 2852 + 56},
    {"aliases", [](auto &l) { l.topicAliasMaximumCount = 3; }, 2492 + 12, 2852 + 12},
    {"locatorFilters",
     [](auto &l) {
         // Locator filters count for publications only: 1000 bytes are added there and the
         // subscription bound stays at 2852. The content filter case below is the mirror image.
         l.locatorFilterSeqMaximumLength = 2;
         l.locatorFilterExpMaximumLength = 12;
     },
     2492 + 1000, 2852},
    {"contentFilter", [](auto &l) { l.contentFilterPropertyMaxSerializedLength = 256; }, 2492, 2852 + 256},
};

// The case name becomes part of the test name, so names in the table must be unique and made of
// characters GoogleTest accepts there, which rules out spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Limits, EndpointDataMaxSizeGrowth, ::testing::ValuesIn(kGrowth),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(EndpointDataLocatorFilterBuffer, SizedForTheReadersLayout)
{
    // The expected sizes use the real structure size, so they stay valid when the layout differs
    // between platforms.
    const uint32_t record = (uint32_t)sizeof(PRESLocatorFilter);
    EXPECT_EQ(DISCBuiltin_getLocatorFilterBufferSize(0, 10), 0u);
    // A negative expression limit gives 0, the same answer as for no filters at all.
    EXPECT_EQ(DISCBuiltin_getLocatorFilterBufferSize(1, -1), 0u);
    EXPECT_EQ(DISCBuiltin_getLocatorFilterBufferSize(1, 0), record + 2 + 256);
    // Each filter takes its record plus the expression limit and 2 more bytes, here 20 + 2 = 22,
    // while 256 is added once for the whole sequence.
    EXPECT_EQ(DISCBuiltin_getLocatorFilterBufferSize(3, 20), 3 * (record + 22) + 256);
    // A product too large to represent yields 0 rather than a wrapped, too small size, so callers
    // can treat 0 as no usable buffer.
    EXPECT_EQ(DISCBuiltin_getLocatorFilterBufferSize(INT32_MAX, INT32_MAX), 0u);
}

/* Writes seqMax filters, each with an expression of expressionLength
 * characters, and reads them back into a pool buffer of the computed size. */
bool roundTripLocatorFilters(int32_t seqMax, int32_t expMax, uint32_t expressionLength)
{
    std::vector<PRESLocatorFilter> filters((size_t)seqMax);
    // The filters borrow the text of these strings, so the vector has to live until the final
    // comparison and must not be resized.
    std::vector<std::string> expressions((size_t)seqMax, std::string(expressionLength, 'x'));
    char name[] = "filter";
    for (size_t i = 0; i < filters.size(); ++i) {
        std::memset(&filters[i], 0, sizeof(filters[i]));
        filters[i].locatorCount = 1;
        filters[i].locators[0].kind = 1;
        // A different port for each filter makes swapped or repeated entries show up in the
        // comparison.
        filters[i].locators[0].port = 7400 + (uint32_t)i;
        filters[i].filterExpression = expressions[i].data();
        filters[i].expressionLength = expressionLength + 1; /* NUL counted */
        filters[i].expressionMaximum = expressionLength + 1;
    }
    // The first two values are equal, so the source sequence is full; it borrows both the filter
    // array and the name.
    PRESSequenceLocatorFilterProperty value{(uint32_t)seqMax, (uint32_t)seqMax, filters.data(), name, 0, 0, nullptr};
    disctest::StreamOver out(4096, true);
    if (!DISCBuiltin_serializeLocatorFilterQosProperty(nullptr, &value, &out.stream, 0, 0, 1, nullptr)) {
        // A writer failure is recorded separately, because the false returned next would otherwise
        // look like a reader that ran out of room.
        ADD_FAILURE() << "serialize";
        return false;
    }
    disctest::StreamOver in(out.written(), true);
    // The pool has one buffer of exactly the computed size, so a size that is too small for the
    // reader's layout makes the read fail. The size is computed from expMax, which must cover
    // expressionLength.
    disctest::Pool pool((int32_t)DISCBuiltin_getLocatorFilterBufferSize(seqMax, expMax), 1);
    PRESSequenceLocatorFilterProperty read{};
    const bool ok = DISCBuiltin_deserializeLocatorFilterQosProperty(pool, &read, &in.stream) == 1;
    if (ok) {
        EXPECT_EQ(read.length, (uint32_t)seqMax);
        // Comparing must come before the buffer is returned, since the filters just read lie
        // inside it.
        EXPECT_EQ(PRESSequenceLocatorFilterProperty_compare(&read, &value), 0);
        // The sequence's buffer pointer is also the start of the pool buffer, so this one call
        // releases everything that was read.
        VRAKFastBufferPool_returnBuffer(pool, read.buffer);
    }
    // The result says only whether the read succeeded; a difference in content is reported by the
    // checks above.
    return ok;
}

TEST(EndpointDataLocatorFilterBuffer, ReaderFillsABufferOfTheComputedSize)
{
    // Each call uses expressions as long as the limit allows, leaving no spare room to hide a
    // short size. Here the text is just its NUL.
    EXPECT_TRUE(roundTripLocatorFilters(1, 0, 0));
    EXPECT_TRUE(roundTripLocatorFilters(3, 20, 20));
    // A limit of 7 gives 7 + 2 = 9 bytes of text room per filter, which is not a multiple of 4, so
    // the fit is also tried with text that does not end on a word boundary.
    EXPECT_TRUE(roundTripLocatorFilters(4, 7, 7));
}

} // namespace
