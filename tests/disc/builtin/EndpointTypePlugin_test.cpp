/* The type plug-in records of the publication and subscription data: made
 * once per process, their slots, and an endpoint driven through them. */
#include "disc/builtin/EndpointTypePlugin.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"

namespace {

// Makes the publication and subscription records through their assert functions, checks which
// slots each one fills, and then runs a writer endpoint using only those slots. The two record
// locations outlive a single test, so each test frees and empties what it had made, and the next
// one starts from an empty location. In the endpoint test a participant is attached first, its
// result is handed to the endpoint attach, and the two are detached in reverse order before the
// record goes.
class EndpointTypePluginTest
    : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    /* Frees a kind's record and empties its location, as its owner does. */
    static void release(PRESTypePlugin **location)
    {
        // Both steps are needed: assert hands back the record it finds in the location, so a freed
        // pointer left there would be returned as if it were live.
        ORXOsapiHeap_freeStructure(*location);
        *location = nullptr;
    }
};

TEST_F(EndpointTypePluginTest, AssertMakesOneRecordUntilItsOwnerFreesIt)
{
    // The list holds plain function pointers of one type, so both kinds go through identical
    // steps.
    for (auto assertKind :
         {DISCBuiltinTopicPublicationDataPlugin_assert, DISCBuiltinTopicSubscriptionDataPlugin_assert}) {
        PRESTypePlugin **first = assertKind(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(*first, nullptr);
        // Kept apart from the location, because the location's content is what the second call
        // might change.
        PRESTypePlugin *record = *first;
        // The argument is 0 here and 1 above, yet neither the location nor the record may differ.
        PRESTypePlugin **second = assertKind(0);
        EXPECT_EQ(second, first);
        EXPECT_EQ(*second, record);
        release(first);
        PRESTypePlugin **again = assertKind(1);
        ASSERT_EQ(again, first); /* the same location, a new record in it */
        ASSERT_NE(*again, nullptr);
        release(again);
    }
    // The loop left both locations empty, so these calls make two new records. Comparing the
    // contents shows that the kinds do not share one record.
    EXPECT_NE(*DISCBuiltinTopicPublicationDataPlugin_assert(0), *DISCBuiltinTopicSubscriptionDataPlugin_assert(0));
    release(DISCBuiltinTopicPublicationDataPlugin_assert(0));
    release(DISCBuiltinTopicSubscriptionDataPlugin_assert(0));
}

TEST_F(EndpointTypePluginTest, RecordsHoldTheirKindsSlotsAndLeaveTheRestNull)
{
    struct Kind {
        // Pairs an assert function with the values that differ between the kinds. Slots that both
        // kinds share are compared directly in the loop.
        PRESTypePlugin **(*assertKind)(int32_t);
        const char *typeName;
        PRESTypePluginOnEndpointAttachedFunction attach;
        PRESTypePluginOnEndpointDetachedFunction detach;
        PRESTypePluginGetSerializedSampleMaxSizeFunction maxSize;
    } const kinds[] = {
        {DISCBuiltinTopicPublicationDataPlugin_assert, "DISCBuiltinTopicPublication",
         DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached,
         DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached,
         DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize},
        {DISCBuiltinTopicSubscriptionDataPlugin_assert, "DISCBuiltinTopicSubscription",
         DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached,
         DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached,
         DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.typeName);
        // The location is empty at this point, so asserting with 0 must make a record too.
        PRESTypePlugin **location = k.assertKind(0);
        ASSERT_NE(location, nullptr);
        const PRESTypePlugin &p = **location;
        EXPECT_STREQ(p.endpointTypeName, k.typeName);
        EXPECT_EQ(p.typePluginKind, 0x561234);
        EXPECT_EQ(p.typePluginVersion, 2);
        EXPECT_EQ(p.onEndpointAttached, k.attach);
        EXPECT_EQ(p.onEndpointDetached, k.detach);
        EXPECT_EQ(p.getSerializedSampleMaxSize, k.maxSize);
        EXPECT_EQ(p.getSerializedKeyMaxSize, DISCBuiltinTopicParticipantCommonDataPlugin_getSerializedKeyMaxSize);
        // The slots have different function types. Casting them to a plain pointer lets one loop
        // check them.
        for (const void *slot :
             {(const void *)p.onParticipantAttached, (const void *)p.onParticipantDetached, (const void *)p.copySample,
              (const void *)p.createSample, (const void *)p.deleteSample, (const void *)p.instanceToKeyHash,
              (const void *)p.serializedSampleToKeyHash, (const void *)p.serialize, (const void *)p.deserialize,
              (const void *)p.getSample, (const void *)p.returnSample, (const void *)p.getKeyKind,
              (const void *)p.serializeKey, (const void *)p.deserializeKey, (const void *)p.getBuffer,
              (const void *)p.returnBuffer}) {
            EXPECT_NE(slot, nullptr);
        }
        /* The smallest size lets a writer take buffers by the announcement's
         * own size. */
        EXPECT_EQ(p.getSerializedSampleMinSize, DISCBuiltinTopicEndpointDataPlugin_getSerializedSampleMinSize);
        // A slot that gains a function has to move from this list to the one above.
        for (const void *slot :
             {(const void *)p.finalizeOptionalMembers, (const void *)p.getSerializedSampleSize,
              (const void *)p.getWriterLoanedSampleSize, (const void *)p.getKey, (const void *)p.returnKey,
              (const void *)p.instanceToKey, (const void *)p.keyToInstance, (const void *)p.serializedSampleToKey,
              (const void *)p.typeCode, (const void *)p.onSampleRemoved}) {
            EXPECT_EQ(slot, nullptr);
        }
        EXPECT_EQ(p.getKeyKind(), 1);
        // Both kinds return 0 for null arguments, but they differ in the log. Nothing clears the
        // captured messages between the passes, so the counts after the loop cover both kinds
        // together.
        EXPECT_EQ(p.copySample(nullptr, nullptr, nullptr), 0);
        release(location);
    }
    EXPECT_TRUE(logtest::logged("This function is not implemented and should not have been called!"));
    EXPECT_EQ(logtest::countLogged("This function is not implemented"), 1); /* the subscription's only */
}

TEST_F(EndpointTypePluginTest, WriterEndpointDrivenThroughTheRecord)
{
    PRESTypePlugin **location = DISCBuiltinTopicPublicationDataPlugin_assert(1);
    ASSERT_NE(location, nullptr);
    PRESTypePlugin *p = *location;
    PRESTypePluginParticipantInfo participantInfo{};
    // The returned participant data is the first argument of the endpoint attach, so it has to
    // exist before that call and outlive the endpoint.
    void *participant = p->onParticipantAttached(nullptr, &participantInfo, 1, nullptr, nullptr);
    ASSERT_NE(participant, nullptr);
    PRESTypePluginEndpointInfo info{};
    info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
    info.initialSamples = 1;
    info.maxSamples = 2;
    void *endpoint = p->onEndpointAttached(participant, &info, 1, nullptr);
    ASSERT_NE(endpoint, nullptr);

    /* A writer buffer holds the largest sample the limits allow. */
    const uint32_t maxSize = p->getSerializedSampleMaxSize(endpoint, 1, 0, 0);
    // This pins the size for an endpoint attached without pool attributes. A change to the
    // serialized parameters shows up here first.
    EXPECT_EQ(maxSize, 2496u);
    VRAKBuffer buffer{};
    ASSERT_EQ(p->getBuffer(endpoint, &buffer, 0xFFFF, nullptr), 1);
    ASSERT_NE(buffer.pointer, nullptr);
    // The buffer may be larger than the maximum, so only the lower bound is checked.
    EXPECT_GE((uint32_t)buffer.length, maxSize);
    p->returnBuffer(endpoint, &buffer);
    EXPECT_EQ(buffer.pointer, nullptr);
    EXPECT_EQ(buffer.length, 0);

    /* Samples made and deleted through the record start zeroed. */
    auto *sample = (DISCBuiltinTopicPublicationData *)p->createSample(endpoint);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->parameter, nullptr);
    p->deleteSample(endpoint, sample);

    /* The parameter-list slots hold the lists: a sample without its
     * parameter record is not written. */
    DISCBuiltinTopicPublicationData empty{};
    // The value-initialised sample has a null parameter. The stream is null as well, so the call
    // has to give up without writing to it.
    EXPECT_EQ(p->serialize(endpoint, &empty, nullptr, 0, 0, 1, nullptr), 0);

    // The endpoint goes before the participant data it was attached with, and the record goes last
    // because both detach functions are reached through it.
    p->onEndpointDetached(endpoint);
    p->onParticipantDetached(participant);
    release(location);
}

} // namespace
