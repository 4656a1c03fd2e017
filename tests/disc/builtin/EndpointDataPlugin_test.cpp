/* The per-endpoint side of the publication and subscription data plug-ins:
 * attach and detach, samples lent with their buffers and given back with
 * every pool count back where it started, and the size slot. */
#include "disc/builtin/EndpointDataPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/EndpointLimitsTestSupport.h"
#include "disc/builtin/EndpointParameterList.h"
#include "disc/builtin/EndpointTypePlugin.h"
#include "disc/builtin/LocatorParameters.h"
#include "osapi/memory/Heap.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace {

using disctest::poolBuffersInUse;


/* Buffers in use of every pool of a data pool, in a fixed order. */
std::vector<int32_t> counts(const DISCBuiltinTopicEndpointDataPool &e, VRAKFastBufferPool *own)
{
    // Each call lists the pools in the same order, so two results can be compared as whole
    // vectors. The kind's own pool, the locator filter or the content filter one, comes last. A
    // pool left out here would escape the leak checks built on these counts.
    return {poolBuffersInUse(e.parameterPool),
            poolBuffersInUse(e.topicNamePool),
            poolBuffersInUse(e.typeNamePool),
            poolBuffersInUse(e.userDataPool),
            poolBuffersInUse(e.topicDataPool),
            poolBuffersInUse(e.groupDataPool),
            poolBuffersInUse(e.partitionPool),
            poolBuffersInUse(e.typeCodePool),
            poolBuffersInUse(e.typeInformationPool),
            poolBuffersInUse(e.propertyPool),
            poolBuffersInUse(e.dataTagPool),
            poolBuffersInUse(e.namePool),
            poolBuffersInUse(own)};
}

/* An endpoint of one kind: its attribute list built by the property
 * builder, its participant data and its information record. */
class EndpointDataPluginTest
    : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything here can log, and TearDown runs in the
        // reverse order, with the base last.
        ModuleLogFixture::SetUp();
        PRESTypePluginParticipantInfo participantInfo{};
        participant_ = PRESTypePluginDefaultParticipantData_new(&participantInfo);
        ASSERT_NE(participant_, nullptr);
        // A test may change limits_ afterwards, but the change only takes effect through a later
        // call of info(), which turns the limits into properties.
        limits_ = disctest::smallEndpointLimits();
    }
    void TearDown() override
    {
        DISCBuiltin_deleteProperties(&properties_);
        PRESTypePluginDefaultParticipantData_delete(participant_);
        ModuleLogFixture::TearDown();
    }

    /* The information of a reader (or writer) of the kind, I and M given. */
    PRESTypePluginEndpointInfo info(int32_t kind, int32_t endpointKind, int32_t initial, int32_t max)
    {
        // Several tests call this more than once, so the list of the previous call is dropped
        // before a new one is built. A record returned earlier points into that old list and must
        // not be used for another attach afterwards.
        DISCBuiltin_deleteProperties(&properties_);
        EXPECT_TRUE(DISCBuiltin_createEndpointProperties(&properties_, &limits_, kind));
        PRESTypePluginEndpointInfo i{};
        i.endpointKind = endpointKind;
        i.initialSamples = initial;
        i.maxSamples = max;
        // The record borrows the items of properties_ and owns nothing. It is usable until the
        // next call of info() or until TearDown.
        i.properties.length = properties_.value.length;
        i.properties.properties = properties_.value.items;
        return i;
    }

    PRESTypePluginDefaultParticipantData *participant_ = nullptr;
    DISCBuiltinEndpointLimits limits_{};
    PRESPropertyQosPolicy properties_{};
};

// Walks a publication reader through its whole life: attach, M + 1 samples lent, one request too
// many, a filter buffer taken on the side, everything returned, detach. The pool counts are
// compared at each stage.
TEST_F(EndpointDataPluginTest, PublicationSamplesBorrowEveryBufferAndGiveThemBack)
{
    // With I = 2 and M = 3 the endpoint lends M + 1 = 4 samples. Two of them lie beyond the
    // initial count, so the pools also have to grow.
    PRESTypePluginEndpointInfo i =
        info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 2, 3);
    auto *data =
        (DISCBuiltinTopicPublicationDataPluginEndpointData *)DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(
            participant_, &i, 1, nullptr);
    ASSERT_NE(data, nullptr);
    DISCBuiltinTopicPublicationDataPool *pools = data->pools;
    ASSERT_NE(pools->locatorFilterPool, nullptr);
    EXPECT_EQ(pools->locatorFilterSeqMaximumLength, 2);
    EXPECT_EQ(pools->locatorFilterExpMaximumLength, 40);
    EXPECT_EQ(pools->typePluginPool, data->defaultEndpointData->pool);
    // Only a lower bound is checked: the buffers must hold at least what 2 filters with
    // expressions of 40 need, and a larger buffer is fine.
    EXPECT_GE((uint32_t)VRAKFastBufferPool_getBufferSize(pools->locatorFilterPool),
              DISCBuiltin_getLocatorFilterBufferSize(2, 40));
    const DISCBuiltinTopicEndpointDataPool &e = pools->endpointDataPool;
    // The attach itself must not keep a buffer in use, so this baseline is all zeros. The end of
    // the test compares against it.
    const std::vector<int32_t> start = counts(e, pools->locatorFilterPool);
    EXPECT_EQ(start, std::vector<int32_t>(start.size(), 0));

    void *handles[4] = {};
    DISCBuiltinTopicPublicationData *samples[4] = {};
    for (int n = 0; n < 4; ++n) { /* M + 1 samples */
        samples[n] = DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(data, &handles[n], nullptr);
        ASSERT_NE(samples[n], nullptr) << n;
    }
    const PRESPsPublicationParameter *p = samples[0]->parameter;
    ASSERT_NE(p, nullptr);
    /* Starting values of a pool sample, then the lent buffers. */
    EXPECT_EQ(p->common.reliabilityQosPolicy.kind, 1);
    EXPECT_EQ(p->common.protocolVersion, 0x0205);
    EXPECT_EQ(p->expectsAck, 1);
    EXPECT_STREQ(p->common.topic, "");
    EXPECT_STREQ(p->common.typeName, "");
    // Each maximum is the capacity of the lent buffer and comes from the fixture's limits, so a
    // change to smallEndpointLimits() has to be followed here.
    EXPECT_EQ(p->common.userDataQosPolicy.maximum, 16u);
    EXPECT_EQ(p->common.topicDataQosPolicy.maximum, 8u);
    EXPECT_EQ(p->common.groupDataQosPolicy.maximum, 12u);
    EXPECT_EQ(p->common.partitionQosPolicy.maximum, 32u);
    EXPECT_EQ(p->common.propertyQosPolicy.value.maximum, 4u);
    EXPECT_EQ(p->common.propertyQosPolicy.value.stringCapacity, 64u);
    EXPECT_EQ(p->common.dataTagQosPolicy.tags.maximum, 2u);
    EXPECT_EQ(p->common.topicAliasNames.maximum, 256u);
    EXPECT_EQ(p->common.typeAliasNames.maximum, 256u);
    EXPECT_NE(p->common.entityName.name, nullptr);
    EXPECT_NE(p->common.entityName.roleName, nullptr);
    EXPECT_EQ(p->locatorFilterQosProperty.buffer, nullptr); /* taken by the reader when a value arrives */

    /* A fifth sample finds the pools empty: nothing stays taken. */
    const std::vector<int32_t> full = counts(e, pools->locatorFilterPool);
    // The counts are compared with the state of four lent samples, not with the baseline. If the
    // failing request had kept a single buffer it took before it ran dry, one of the counts would
    // be higher than in full.
    void *extra = nullptr;
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(data, &extra, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("DISCBuiltinTopicPublicationDataPlugin sample")) << logtest::allLogged();
    EXPECT_EQ(counts(e, pools->locatorFilterPool), full);

    /* A received locator filter holds a buffer of the kind's pool. */
    samples[1]->parameter->locatorFilterQosProperty.buffer =
        (char *)VRAKFastBufferPool_getBuffer(pools->locatorFilterPool);
    // The test takes the buffer itself, as a parameter reader would. No other sample has one, so
    // the count of this pool is 1, and the return of samples[1] has to bring it back to 0.
    ASSERT_NE(samples[1]->parameter->locatorFilterQosProperty.buffer, nullptr);
    EXPECT_EQ(poolBuffersInUse(pools->locatorFilterPool), 1);

    /* A returned sample may be freed at once by the pool's trim, so only
     * the pools are looked at after the returns. */
    for (int n = 0; n < 4; ++n) {
        // Every sample goes back with the handle it was lent with. The same call has to cope with
        // samples whose filter buffer is null and with the one that holds a buffer.
        DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(data, samples[n], handles[n]);
    }
    EXPECT_EQ(counts(e, pools->locatorFilterPool), start);
    // The pools and the reference e are reached through data, so the last counts are read before
    // the detach, and all samples are back by then.
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(data);
}

// Checks the subscription side, where the own pool holds content filter buffers, and that one
// return function serves both ways of getting a sample.
TEST_F(EndpointDataPluginTest, SubscriptionSamplesGiveTheContentFilterBufferBack)
{
    PRESTypePluginEndpointInfo i =
        info(DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 1, 1);
    auto *data =
        (DISCBuiltinTopicSubscriptionDataPluginEndpointData *)DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(
            participant_, &i, 1, nullptr);
    ASSERT_NE(data, nullptr);
    DISCBuiltinTopicSubscriptionDataPool *pools = data->pools;
    ASSERT_NE(pools->contentFilterPool, nullptr);
    EXPECT_EQ(pools->contentFilterPropertyMaxSerializedLength, 128);
    // Here the buffer size is exactly the limit of 128, unlike the locator filter pool, whose
    // buffer size is calculated from two limits.
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools->contentFilterPool), 128);
    const DISCBuiltinTopicEndpointDataPool &e = pools->endpointDataPool;
    const std::vector<int32_t> start = counts(e, pools->contentFilterPool);

    void *handle = nullptr;
    DISCBuiltinTopicSubscriptionData *s =
        DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(data, &handle, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parameter->common.reliabilityQosPolicy.kind, 1);
    EXPECT_EQ(s->parameter->expectsVirtualHB, 1);
    EXPECT_EQ(s->parameter->multicastLocator.kind, -1);
    EXPECT_EQ(s->parameter->contentFilterProperty.buffer, nullptr);
    s->parameter->contentFilterProperty.buffer = (uint8_t *)VRAKFastBufferPool_getBuffer(pools->contentFilterPool);
    // The maximum is set along with the buffer and equals the size of the pool's buffers, so the
    // parameter describes its buffer correctly when it is returned.
    s->parameter->contentFilterProperty.maximum = 128;
    DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(data, s, handle);
    // s is not read after the return, and the evidence is in the pools: the content filter count,
    // last in the vector, is back at its starting value.
    EXPECT_EQ(counts(e, pools->contentFilterPool), start);

    /* Plain get_sample: names only, given back the same way. */
    void *plain = DISCBuiltinTopicSubscriptionDataPlugin_getSample(data, &handle);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(poolBuffersInUse(e.topicNamePool), 1);
    // The entity and role names come from namePool and are borrowed only by getSampleWithBuffers,
    // so a plain sample leaves this pool untouched while its topic name is already in use.
    EXPECT_EQ(poolBuffersInUse(e.namePool), 0);
    // The return has to accept a sample that never borrowed the optional buffers and skip those
    // that are null.
    DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(data, plain, handle);
    EXPECT_EQ(counts(e, pools->contentFilterPool), start);
    DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(data);
}

// An endpoint that may hold no samples still attaches and detaches; it just has no pools to lend
// from.
TEST_F(EndpointDataPluginTest, ZeroMaximumSamplesAttachWithoutPools)
{
    PRESTypePluginEndpointInfo i =
        info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 0, 0);
    auto *pub =
        (DISCBuiltinTopicPublicationDataPluginEndpointData *)DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(
            participant_, &i, 1, nullptr);
    ASSERT_NE(pub, nullptr);
    // M = 0 skips the creation of the pools altogether. This differs from the growth calculation,
    // which for M = 0 would still allow one parameter.
    EXPECT_EQ(pub->pools->endpointDataPool.parameterPool, nullptr);
    EXPECT_EQ(pub->pools->endpointDataPool.namePool, nullptr);
    EXPECT_EQ(pub->pools->locatorFilterPool, nullptr);
    EXPECT_EQ(pub->pools->locatorFilterSeqMaximumLength, 2); /* the limits are still read */
    // The context does not depend on the pools and exists even when no sample can be lent.
    ASSERT_NE(pub->rtpsContext, nullptr);
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub);
    // Detaching a null endpoint must do nothing, so a caller may pass on the result of a failed
    // attach.
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(nullptr);

    // This call replaces the attribute list that the first record pointed to, which is fine
    // because the publication endpoint is already detached.
    i = info(DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 0, 0);
    auto *sub =
        (DISCBuiltinTopicSubscriptionDataPluginEndpointData *)DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(
            participant_, &i, 1, nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->pools->contentFilterPool, nullptr);
    DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(sub);
}

// Each case spoils one limit that belongs to a single kind, and expects the attach to fail with a
// message naming the field.
TEST_F(EndpointDataPluginTest, OwnLimitThatIsNoNumberFailsTheAttachNamingIt)
{
    struct Case {
        const char *property;
        const char *field;
        bool publication;
    } const cases[] = {
        {"DiscBuiltinLocatorFilterSeqMaxLength", "locatorFilterSeqMaximumLength", true},
        {"DiscBuiltinLocatorFilterExpMaxLength", "locatorFilterExpMaximumLength", true},
        {"DiscBuiltinCFTPropertyMaxLength", "contentFilterPropertyMaxSerializedLength", false},
    };
    for (const Case &c : cases) {
        // Without this, a message captured in an earlier case could satisfy the check of a later
        // one.
        logtest::clearCaptured();
        PRESTypePluginEndpointInfo i =
            info(c.publication ? DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION : DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION,
                 PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 1, 1);
        for (uint32_t n = 0; n < i.properties.length; ++n) {
            // Only the one value is replaced and the rest of the list stays valid, so the failure
            // can be put down to this property. If the name were not in the list, the attach would
            // succeed and the null check below would report it.
            if (std::strcmp(i.properties.properties[n].name, c.property) == 0) {
                i.properties.properties[n].value = (char *)"abc";
            }
        }
        void *data = c.publication
                         ? DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr)
                         : DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr);
        EXPECT_EQ(data, nullptr) << c.property;
        // The log names the field of the data pool and not the property: a bad
        // DiscBuiltinCFTPropertyMaxLength is reported as contentFilterPropertyMaxSerializedLength.
        EXPECT_TRUE(logtest::logged(std::string("'") + c.field + "': failed numeric conversion from 'abc'"))
            << logtest::allLogged();
    }
}

TEST_F(EndpointDataPluginTest, SizeSlotTakesTheEndpointLimits)
{
    // The limits are cleared before info() builds the properties from them, which leaves the fixed
    // part of the size to be checked first.
    limits_ = DISCBuiltinEndpointLimits{};
    limits_.serializationClassId = -1;
    PRESTypePluginEndpointInfo i =
        info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER, 1, 1);
    void *pub = DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr);
    ASSERT_NE(pub, nullptr);
    /* Every limit 0 but the two alias counts; no TypeObject v2 without a
     * participant. */
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize(pub, 0, 0, 0), 2492u);
    // Counting the encapsulation adds its 4 byte header: 2492 + 4 = 2496. The subscription sizes
    // below differ by the same 4 bytes.
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize(pub, 1, 0, 0), 2496u);
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub);

    i = info(DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION, PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER, 1, 1);
    void *sub = DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize(sub, 0, 0, 0), 2852u);
    EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize(sub, 1, 0, 0), 2856u);
    DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(sub);

    /* Each limit enters as the size formulas say. */
    limits_.userDataMaxLength = 5;
    // New limits do not reach an endpoint that is already attached, so the test builds a new list
    // and attaches again.
    limits_.locatorFilterSeqMaxLength = 2;
    limits_.locatorFilterExpressionMaxLength = 12;
    i = info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 1, 1);
    pub = DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr);
    ASSERT_NE(pub, nullptr);
    // The 5 bytes of user data count as 8, the next multiple of 4. Each of the 2 locator filters
    // adds 12 for its expression and 488 besides, so the total is 2492 + 8 + 2 * 500 = 3500.
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize(pub, 0, 0, 0),
              2492u + 8u + 2u * (12u + 488u));
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub);
}

/* Whether the sample serializes, encapsulation included, within length
 * bytes of buffer. */
bool publicationFits(void *endpointData, const DISCBuiltinTopicPublicationData *sample, uint16_t id, char *buffer,
                     int32_t length)
{
    // The stream is cleared and given its buffer first, and only then are the fields that depend
    // on the encapsulation id filled in.
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    ORXXCdrStream_initWithBuffer(&stream, buffer, (uint32_t)length);
    stream.endianness = ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    // The swap flag is calculated from the stream's endianness, so it has to come after the line
    // that sets it. It is needed when the id asks for the byte order the machine does not use.
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    stream.encapsulationId = id;
    // The stream knows only length bytes, so a sample that needs more makes the serialization
    // fail, and that failure is the answer false.
    return DISCBuiltinTopicPublicationDataPlugin_serialize(endpointData, sample, &stream, 1, id, 1, nullptr) != 0;
}

// Two properties are checked together for each buffer: it is smaller than the largest possible
// one, and the sample still serializes into it. Either check alone would pass for an allocator
// that always takes the largest size or one that takes too little.
TEST_F(EndpointDataPluginTest, WriterBuffersTakeTheAnnouncementsOwnSizeNotTheLargest)
{
    /* The writer of the kind's own record, which chooses the allocator. */
    PRESTypePlugin **record = DISCBuiltinTopicPublicationDataPlugin_assert(1);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(*record, nullptr);
    PRESTypePluginEndpointInfo i =
        info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER, 1, 2);
    // The record has to be in the endpoint information before the attach, and it has to outlive
    // the endpoint that was given it.
    i.typePlugin = *record;
    auto *data =
        (DISCBuiltinTopicPublicationDataPluginEndpointData *)DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(
            participant_, &i, 1, nullptr);
    ASSERT_NE(data, nullptr);
    PRESTypePluginDefaultEndpointData *ed = data->defaultEndpointData;
    // The same id is used for the largest size, for the trial serialization and for the maximum
    // size of the key holder, so the lengths are comparable.
    const uint16_t id = ed->pool->defaultEncapsulationId;
    const int32_t largest = PRESTypePluginDefaultEndpointData_getSerializationBufferSize(ed, id);
    ASSERT_GT(largest, 0);

    /* A writer lends no samples: the announcement comes from a reader's. */
    PRESTypePluginEndpointInfo ri =
        info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 1, 2);
    // Building ri has replaced the property list behind i. The writer is attached by now, so i is
    // not needed for another attach.
    auto *lender =
        (DISCBuiltinTopicPublicationDataPluginEndpointData *)DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(
            participant_, &ri, 1, nullptr);
    ASSERT_NE(lender, nullptr);
    void *handle = nullptr;
    DISCBuiltinTopicPublicationData *sample =
        DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(lender, &handle, nullptr);
    ASSERT_NE(sample, nullptr);
    // The strings are written into buffers the sample borrowed, so they must fit the capacity of
    // the topic and type name pools.
    strcpy(sample->parameter->common.topic, "T");
    strcpy(sample->parameter->common.typeName, "Y");
    VRAKBuffer small = {};
    ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(ed, &small, 0xFFFF, sample), 1);
    ASSERT_NE(small.pointer, nullptr);
    // Half of the largest size leaves a wide margin: one character names cannot come near it,
    // whereas a buffer of the maximum size would fail here.
    EXPECT_LT(small.length, largest / 2);
    EXPECT_TRUE(publicationFits(data, sample, id, small.pointer, small.length));

    /* A longer announcement gets a buffer it fits in. */
    const std::string name(200, 'n');
    strcpy(sample->parameter->common.topic, name.c_str());
    VRAKBuffer longer = {};
    ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(ed, &longer, 0xFFFF, sample), 1);
    ASSERT_NE(longer.pointer, nullptr);
    // Only the topic changed between the two requests, so the growth shows that the length is
    // taken from the sample at the time of the request.
    EXPECT_GT(longer.length, small.length);
    EXPECT_LE(longer.length, largest);
    EXPECT_TRUE(publicationFits(data, sample, id, longer.pointer, longer.length));

    /* A key holder without a parameter (a dispose) keeps the largest. */
    DISCBuiltinTopicPublicationData keyOnly = {};
    VRAKBuffer key = {};
    ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(ed, &key, 0xFFFF, &keyOnly), 1);
    ASSERT_NE(key.pointer, nullptr);
    const uint32_t maxSerialized = DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize(data, 1, id, 0);
    // The length is the maximum serialized size rounded up to a multiple of 4. For example, 2493
    // would become 2496, and 2496 would stay as it is.
    EXPECT_EQ((uint32_t)key.length, (maxSerialized + 3u) & ~3u);

    // The buffers go back to the writer's endpoint data and the sample to the reader that lent it,
    // each before its endpoint is detached.
    PRESTypePluginDefaultEndpointData_returnBuffer(ed, &small);
    PRESTypePluginDefaultEndpointData_returnBuffer(ed, &longer);
    PRESTypePluginDefaultEndpointData_returnBuffer(ed, &key);
    DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(lender, sample, handle);
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(lender);
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(data);
    // The writer was attached with this record, so it is freed only after the detach. The slot is
    // then set to null so that it does not keep a pointer to freed memory.
    ORXOsapiHeap_freeStructure(*record);
    *record = nullptr;
}

// Puts every worker into category bit 0x1, the same bit the test below enables in the mask for
// errors.
uint32_t discoveryCategory(const void *) { return 0x1u; }

TEST_F(EndpointDataPluginTest, FailureIsLoggedForAWorkerInTheDiscoveryCategory)
{
    // With M = 0 there are no pools, so each sample request fails reliably and gives the test a
    // message to look for, without any allocation having to fail.
    PRESTypePluginEndpointInfo i =
        info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 0, 0);
    void *data = DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr);
    ASSERT_NE(data, nullptr);
    // With the module's own mask at 0, the worker's category is the remaining way for the message
    // to get through.
    DISCLog_g_instrumentationMask = 0; /* the module's masks refuse */
    ORXLog_g_workerCategoriesMethod = discoveryCategory;
    ORXLog_g_categoryMask[ORX_LOG_BIT_ERROR] = 0x1u;
    logtest::clearCaptured();
    void *handle = nullptr;
    /* Without a worker nothing is logged; with one in the category it is. */
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(data, &handle, nullptr), nullptr);
    EXPECT_FALSE(logtest::logged("DISCBuiltinTopicPublicationDataPlugin sample"));
    // discoveryCategory ignores its argument, so the address of a plain int is enough to be a
    // worker here.
    int worker = 0;
    EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(data, &handle, (VRAKWorker *)(void *)&worker),
              nullptr);
    EXPECT_TRUE(logtest::logged("DISCBuiltinTopicPublicationDataPlugin sample")) << logtest::allLogged();
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(data);
}

// Both kinds run through attach, samples, returns and detach while allocations are made to fail,
// so every early exit has to release what it had taken.
TEST_F(EndpointDataPluginTest, AttachAndSamplesLeakNothingOnAnyAllocationFailure)
{
    for (int32_t kind : {DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION}) {
        const bool publication = kind == DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION;
        // The list is built outside the walked function, so its allocations are not among those
        // made to fail.
        PRESTypePluginEndpointInfo i = info(kind, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 1, 2);
        const allocwalk::Result r = allocwalk::walk([&] {
            void *data = publication
                             ? DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr)
                             : DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(participant_, &i, 1, nullptr);
            // A failed attach must have cleaned up after itself. There is no endpoint to detach,
            // so the round ends here.
            if (data == nullptr) {
                return false;
            }
            /* Samples past the initial one make the pools grow. */
            void *handles[3] = {};
            // M = 2 allows three samples, and only one of them is covered by the initial count.
            void *samples[3] = {};
            for (int n = 0; n < 3; ++n) {
                samples[n] =
                    publication
                        ? (void *)DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(data, &handles[n], nullptr)
                        : (void *)DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(data, &handles[n],
                                                                                              nullptr);
            }
            for (int n = 0; n < 3; ++n) {
                // A request that failed left nothing to give back, but the samples that were lent
                // must still be returned before the detach.
                if (samples[n] == nullptr) {
                    continue;
                }
                if (publication) {
                    DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(data, samples[n], handles[n]);
                } else {
                    DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(data, samples[n], handles[n]);
                }
            }
            if (publication) {
                DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(data);
            } else {
                DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(data);
            }
            return true;
        });
        EXPECT_TRUE(r.completed) << kind;
        // Guards against a walk that passes without testing anything: the attach alone makes many
        // allocations, so a handful of failure points would mean they were not reached.
        EXPECT_GT(r.failurePoints, 10) << kind;
    }
}

} // namespace
