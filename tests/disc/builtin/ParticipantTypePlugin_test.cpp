/* Tests of the participant type plug-ins: the records of the three views,
 * attaching and detaching endpoints with their pool sets, and samples lent,
 * read through the record's slots and given back. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/DiscLog.h"
#include "disc/builtin/ParticipantParameterListTestSupport.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"

using namespace disctest;

namespace {

// Drives the participant type plug-ins through the function pointers of their records: assert a
// record, attach an endpoint whose limits are given as text properties, lend samples, serialize
// and deserialize, return the samples, detach. The records sit in process-wide locations that the
// assert functions hand out, so the fixture frees them after each test. Endpoint and
// ParticipantData supply the arguments for attaching, and the tests keep both alive until the
// endpoint is detached. Byte streams come from StreamOver, so what one plug-in call writes can be
// read back by another.
class ParticipantTypePlugin : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    void TearDown() override
    {
        /* The records are process-wide: free them as the discovery plug-ins
         * do, so each test starts without them. */
        for (auto assertFn :
             {DISCBuiltinTopicParticipantBootstrapDataPlugin_assert, DISCBuiltinTopicParticipantConfigDataPlugin_assert,
              DISCBuiltinTopicParticipantDataPlugin_assert}) {
            // The location is needed and not only the record, because the caller clears it after
            // the delete: otherwise it would keep the address of freed memory for the next test's
            // assert. This also runs for views the test body never asserted.
            PRESTypePlugin **location = assertFn(0);
            ASSERT_NE(location, nullptr);
            DISCBuiltinTopicParticipantCommonDataPlugin_delete(*location);
            *location = nullptr;
        }
        ModuleLogFixture::TearDown();
    }
};

/* An endpoint description owning its properties. */
struct Endpoint {
    std::vector<std::string> texts;
    // The pointers in these items lead into texts, and info.properties leads into this vector. An
    // Endpoint therefore has to stay where it was built: a copy would still point at the strings
    // of the original.
    std::vector<PRESProperty> items;
    PRESTypePluginEndpointInfo info{};
    Endpoint(int32_t kind, int32_t maxSamples, std::initializer_list<std::pair<const char *, const char *>> pairs)
    {
        texts.reserve(2 * pairs.size());
        for (const auto &p : pairs) {
            texts.emplace_back(p.first);
            texts.emplace_back(p.second);
        }
        // Pointers are taken only now, when texts has its final size. Taken while it was still
        // growing, they could be left dangling by a reallocation, since a short string may keep
        // its characters inside the string object. The step of 2 follows the layout name, value,
        // name, value.
        for (size_t i = 0; i < texts.size(); i += 2) items.push_back({texts[i].data(), texts[i + 1].data(), 0});
        info.endpointKind = kind;
        // The initial count never exceeds the maximum: a maximum of 2 starts with 1 sample, a
        // maximum of 0 with none.
        info.initialSamples = maxSamples > 0 ? 1 : 0;
        info.maxSamples = maxSamples;
        info.properties = {(uint32_t)items.size(), items.data()};
    }
};

// Limits as an endpoint receives them, in text form. The reader test sees their effect: user data
// length 64 comes back as userDataMaximumLength, identity token length 512 gives a pool, and
// permissions token length 0 leaves that pool null.
const std::initializer_list<std::pair<const char *, const char *>> kLimits = {
    {"DiscBuiltinUserDataMaxLength", "64"},
    {"DiscBuiltinPropertyListMaxLength", "4"},
    {"DiscBuiltinPropertyStringMaxLength", "128"},
    {"DiscTransportInfoListMaxLength", "4"},
    {"DiscIdentityTokenLength", "512"},
    {"DiscPermissionsTokenLength", "0"},
    {"DiscBuiltinMaxPartitions", "4"},
    {"DiscBuiltinPartitionMaxLength", "64"},
    {"DiscBERDO", "0"}};

// Owns default participant data made from a zeroed info. Declared ahead of the attach calls in a
// test, it is destroyed only after the endpoint using it has been detached.
struct ParticipantData {
    PRESTypePluginDefaultParticipantData *data;
    ParticipantData()
    {
        PRESTypePluginParticipantInfo info{};
        data = PRESTypePluginDefaultParticipantData_new(&info);
    }
    ~ParticipantData() { PRESTypePluginDefaultParticipantData_delete(data); }
};

TEST_F(ParticipantTypePlugin, EachViewHasOneRecordWithItsOperations)
{
    struct Case {
        PRESTypePlugin **(*assertFn)(int32_t);
        const char *typeName;
        PRESTypePluginSerializeFunction serialize;
    };
    const Case cases[] = {
        {DISCBuiltinTopicParticipantBootstrapDataPlugin_assert, "DISCBuiltinTopicParticipantBootstrap",
         DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize},
        {DISCBuiltinTopicParticipantConfigDataPlugin_assert, "DISCBuiltinTopicParticipantConfig",
         DISCBuiltinTopicParticipantConfigDataPlugin_serialize},
        {DISCBuiltinTopicParticipantDataPlugin_assert, "DISCBuiltinTopicParticipant",
         DISCBuiltinTopicParticipantDataPlugin_serialize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typeName);
        PRESTypePlugin **first = c.assertFn(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(*first, nullptr);
        // Repeated asserts must give the same location, and the argument 0 must lead to the same
        // record as 1, so a caller may keep the location and read the record through it later.
        EXPECT_EQ(c.assertFn(1), first);
        EXPECT_EQ(*c.assertFn(0), *first);
        const PRESTypePlugin &r = **first;
        EXPECT_STREQ(r.endpointTypeName, c.typeName);
        EXPECT_EQ(r.serialize, c.serialize);
        EXPECT_EQ(r.typePluginKind, 0x561234);
        EXPECT_EQ(r.typePluginVersion, 2);
        EXPECT_EQ(r.getKeyKind(), 1);
        EXPECT_EQ(r.getSample, DISCBuiltinTopicParticipantCommonDataPlugin_getSample);
        EXPECT_EQ(r.typeCode, nullptr);
        EXPECT_EQ(r.serializedSampleToKey, nullptr);
    }
    /* A freed record is made again by the next assert. */
    PRESTypePlugin **location = DISCBuiltinTopicParticipantDataPlugin_assert(1);
    DISCBuiltinTopicParticipantCommonDataPlugin_delete(*location);
    *location = nullptr;
    EXPECT_NE(*DISCBuiltinTopicParticipantDataPlugin_assert(1), nullptr);
}

TEST_F(ParticipantTypePlugin, AReaderReadsAnnouncementsIntoLentSamples)
{
    PRESTypePlugin *plugin = *DISCBuiltinTopicParticipantDataPlugin_assert(1);
    ParticipantData participant;
    Endpoint reader(PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 2, kLimits);
    // What attaching returns is an untyped pointer to the plug-in's endpoint data. The cast below
    // is there only to look at the pools; the calls through the record take the untyped pointer.
    void *ed = plugin->onEndpointAttached(participant.data, &reader.info, 1, nullptr);
    ASSERT_NE(ed, nullptr);
    auto *endpoint = static_cast<DISCBuiltinTopicParticipantDataPluginEndpointData *>(ed);
    EXPECT_EQ(endpoint->pools->userDataMaximumLength, 64);
    EXPECT_NE(endpoint->pools->identityTokenPool, nullptr);
    EXPECT_EQ(endpoint->pools->permissionsTokenPool, nullptr);
    ASSERT_NE(endpoint->rtpsContext, nullptr);

    /* An announcement written by the same plug-in, read into a lent sample. */
    LocalSample local;
    local.sample.key = {1, 2, 3, 0x1C1};
    local.p().leaseDuration = {42, 0};
    local.p().metatrafficUnicastLocators.count = 1;
    local.p().metatrafficUnicastLocators.locators[0] = udpv4Locator(7410, 127, 0, 0, 1);
    std::string name = "reader-test";
    local.p().entityName.name = name.data();
    StreamOver out(2048, true);
    ASSERT_EQ(plugin->serialize(ed, &local.sample, &out.stream, 1, 0, 1, nullptr), 1);
    const Bytes bytes = out.written();
    // The size computed for the endpoint is an upper bound, so it is compared with "at most": this
    // announcement fills only some of the parameters the limits allow.
    EXPECT_LE(bytes.size(), plugin->getSerializedSampleMaxSize(ed, 1, 0, 0));

    // Each round lends everything the endpoint has. A sample or a parameter buffer that was not
    // given back in one round would make a getSample or a deserialize fail in a later one.
    for (int round = 0; round < 3; ++round) {
        void *handles[2] = {};
        void *samples[2] = {};
        for (int i = 0; i < 2; ++i) {
            samples[i] = plugin->getSample(ed, &handles[i]);
            ASSERT_NE(samples[i], nullptr);
            StreamOver in(bytes, true);
            int32_t drop = 0;
            ASSERT_EQ(plugin->deserialize(ed, &samples[i], &drop, &in.stream, 1, 1, nullptr), 1)
                << logtest::allLogged();
            auto *s = static_cast<DISCBuiltinTopicParticipantData *>(samples[i]);
            EXPECT_EQ(s->parameter->leaseDuration.sec, 42);
            EXPECT_STREQ(s->parameter->entityName.name, "reader-test");
        }
        /* The sample pool lends one sample more than the maximum, and so
         * do the parameter pools: that sample reads a whole announcement
         * too (with its name). */
        void *handle = nullptr;
        void *more = plugin->getSample(ed, &handle);
        ASSERT_NE(more, nullptr);
        StreamOver in(bytes, true);
        ASSERT_EQ(plugin->deserialize(ed, &more, nullptr, &in.stream, 1, 1, nullptr), 1) << logtest::allLogged();
        plugin->returnSample(ed, more, handle);
        // Each sample goes back with the handle that getSample stored for it, so the two arrays
        // must stay in step.
        for (int i = 0; i < 2; ++i) plugin->returnSample(ed, samples[i], handles[i]);
    }

    /* The key travels alone too. */
    StreamOver key(64, false);
    ASSERT_EQ(plugin->serializeKey(ed, &local.sample, &key.stream, 1, 0, 1, nullptr), 1);
    // A zeroed local without a parameter part is enough here: the test reads only the key into it,
    // so no sample has to be lent.
    DISCBuiltinTopicParticipantData keyed{};
    void *keyedLocation = &keyed;
    StreamOver keyIn(key.written(), true);
    ASSERT_EQ(plugin->deserializeKey(ed, &keyedLocation, nullptr, &keyIn.stream, 1, 1, nullptr), 1);
    EXPECT_EQ(keyed.key.instanceId, 3u);
    plugin->onEndpointDetached(ed);
}

TEST_F(ParticipantTypePlugin, AttachingFailsCleanlyOrMakesNoPools)
{
    PRESTypePlugin *bootstrap = *DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(1);
    PRESTypePlugin *config = *DISCBuiltinTopicParticipantConfigDataPlugin_assert(1);
    ParticipantData participant;
    // One property whose value is not a number is enough to make attaching fail. The result is
    // then null, so there is no endpoint to detach.
    Endpoint bad(PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 2, {{"DiscBuiltinPropertyListMaxLength", "four"}});
    EXPECT_EQ(bootstrap->onEndpointAttached(participant.data, &bad.info, 1, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("invalid value 'four' for property 'DiscBuiltinPropertyListMaxLength'."));
    EXPECT_TRUE(logtest::logged("Endpoint pool properties"));
    // Cleared so that the message expected from the config view cannot be the one the bootstrap
    // view has just logged.
    logtest::clearCaptured();
    EXPECT_EQ(config->onEndpointAttached(participant.data, &bad.info, 1, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("Endpoint pool properties."));

    // Same limits but a maximum of 0 samples: attaching succeeds and the endpoint has its pools
    // structure, yet the pool pointers in it stay null. Such an endpoint is detached like the
    // others.
    Endpoint none(PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 0, kLimits);
    void *ed = config->onEndpointAttached(participant.data, &none.info, 1, nullptr);
    ASSERT_NE(ed, nullptr);
    auto *endpoint = static_cast<DISCBuiltinTopicParticipantDataPluginEndpointData *>(ed);
    EXPECT_EQ(endpoint->pools->parameterPool, nullptr);
    EXPECT_EQ(endpoint->pools->participantNamePool, nullptr);
    config->onEndpointDetached(ed);
    config->onEndpointDetached(nullptr);

    /* The bootstrap view makes only the common and bootstrap pools. */
    Endpoint reader(PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 2, kLimits);
    ed = bootstrap->onEndpointAttached(participant.data, &reader.info, 1, nullptr);
    ASSERT_NE(ed, nullptr);
    endpoint = static_cast<DISCBuiltinTopicParticipantDataPluginEndpointData *>(ed);
    // Both checks are needed: the domain tag pool shows that pools were made for this endpoint at
    // all, so the null name pool is due to the view and not to the limits.
    EXPECT_NE(endpoint->pools->domainTagPool, nullptr);
    EXPECT_EQ(endpoint->pools->participantNamePool, nullptr);
    bootstrap->onEndpointDetached(ed);
}

} // namespace
