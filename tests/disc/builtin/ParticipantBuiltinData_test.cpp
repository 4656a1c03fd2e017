/* Tests of the participant builtin data: the pool limits read from the
 * endpoint's attributes, the pools they switch on, the application samples
 * and the copies of the bootstrap, config and common groups. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/DiscLog.h"
#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Follows the participant builtin data from text attributes to wire bytes. Attributes become
// limits, the limits decide which pools exist and how large their buffers are, and the pools lend
// parameters and buffers that have to come back. The copy and compare tests need no pools: they
// use samples that carry their own storage and are filled with known values. Further tests check
// maximum sizes, the key hash and the key's parameter list. Where pools are used, limits are set
// before the pools are made, and the pools are finalized at the end.
class ParticipantBuiltinData
    : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {};

/* Attributes owning their texts. */
struct Attributes {
    // Storage for names and values in turn. The items point into these strings, so an object has
    // to be used where it was built: a copy's items would still point into the source.
    std::vector<std::string> texts;
    std::vector<PRESProperty> items;
    PRESTypePluginAttributeList list{};

    Attributes(std::initializer_list<std::pair<const char *, const char *>> pairs)
    {
        // Two texts per pair: the name at an even index, its value right after it.
        texts.reserve(pairs.size() * 2);
        for (const auto &p : pairs) {
            texts.emplace_back(p.first);
            texts.emplace_back(p.second);
        }
        // Pointers are taken in a second pass, when no more strings are added. Growth of the
        // vector during the first pass would move short texts and leave earlier pointers dangling.
        for (size_t i = 0; i < texts.size(); i += 2) {
            items.push_back({texts[i].data(), texts[i + 1].data(), 0});
        }
        // Without pairs this is a list of length 0 whose pointer may be null, which is how the
        // tests ask for no limits.
        list = {(uint32_t)items.size(), items.data()};
    }
};

// The maximal value has to stay a real bound, because the reader test takes buffers until a pool
// refuses and compares the count with it.
const VRAKFastBufferPoolGrowthProperty kPoolGrowth = {2, 4, -1};

TEST_F(ParticipantBuiltinData, ACallersPartitionBufferHoldsTheEmptyTextOf256Bytes)
{
    PRESParticipantParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    // A stale length, so that the reset to 0 can be seen.
    parameter.partition.length = 5;
    char buffer[256];
    // The filler shows how much is written: byte 0 becomes the terminator and byte 1 keeps its
    // 'x', so the rest of the buffer is not cleared.
    memset(buffer, 'x', sizeof(buffer));
    PRESParticipantParameter_setPartitionBuffer(&parameter, buffer);
    EXPECT_EQ(parameter.partition.buffer, buffer);
    EXPECT_EQ(parameter.partition.maximum, 256u);
    EXPECT_EQ(parameter.partition.length, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

TEST_F(ParticipantBuiltinData, LimitsAreReadFromTheAttributes)
{
    // The values mix number formats on purpose. "0x100" is read as hexadecimal 256 and "010" as
    // octal 8, while "4294967295" is the largest unsigned 32-bit value and would not fit a signed
    // limit. The unknown name at the end is passed over and does not fail the setup.
    Attributes attributes{{"DiscBuiltinPropertyListMaxLength", "4"},
                          {"DiscBuiltinPropertyStringMaxLength", "100"},
                          {"DiscBuiltinUserDataMaxLength", "0x100"},
                          {"DiscBuiltinMaxPartitions", "010"},
                          {"DiscBuiltinPartitionMaxLength", "64"},
                          {"DiscTransportInfoListMaxLength", "8"},
                          {"DiscIdentityTokenLength", "4294967295"},
                          {"DiscBuiltinPropertyListCountLimit", "40"},
                          {"Other", "x"}};
    DISCBuiltinTopicParticipantDataPool pools{};
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &attributes.list), 1);
    EXPECT_EQ(pools.propertyListMaximumLength, 4);
    EXPECT_EQ(pools.propertyStringMaximumLength, 100);
    // No attribute carries this limit. It is worked out from the list and string limits, here 4
    // properties and 100 bytes of strings.
    EXPECT_EQ(pools.propertyListMaximumSerializedLength, 168);
    EXPECT_EQ(pools.userDataMaximumLength, 256);
    EXPECT_EQ(pools.maximumPartitions, 8);
    EXPECT_EQ(pools.partitionMaximumLength, 64);
    EXPECT_EQ(pools.transportInfoListMaximumLength, 8);
    EXPECT_EQ(pools.identityTokenLength, 4294967295u);
    // No attribute was given for this one, so it stays 0.
    EXPECT_EQ(pools.permissionsTokenLength, 0u);
    EXPECT_EQ(pools.propertyListCountLimit, 40);

    /* Without a property list limit the serialized budget is 0; a reread
     * starts from 0 again. */
    Attributes none{};
    // The same pools object is used again, so limits from the first read would still be visible if
    // the setup only wrote the ones it finds.
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &none.list), 1);
    EXPECT_EQ(pools.propertyListMaximumSerializedLength, 0);
    EXPECT_EQ(pools.userDataMaximumLength, 0);
    EXPECT_EQ(pools.identityTokenLength, 0u);
}

TEST_F(ParticipantBuiltinData, AValueThatIsNoNumberFailsTheSetup)
{
    // Among these are a text without digits, a number with a trailing letter and a number too
    // large for 32 bits. Reading "5x" as 5 would be wrong: the whole text has to be a number.
    const char *const bad[] = {"abc", "5x", "", "99999999999"};
    for (const char *text : bad) {
        Attributes attributes{{"DiscBuiltinPropertyListMaxLength", "3"}, {"DiscBuiltinUserDataMaxLength", text}};
        DISCBuiltinTopicParticipantDataPool pools{};
        // Cleared in each pass, so the message found below belongs to the current text.
        logtest::clearCaptured();
        EXPECT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &attributes.list), 0) << text;
        // The joined string is a temporary that lives to the end of the whole expression, so the
        // pointer from c_str() is valid during the call.
        EXPECT_TRUE(logtest::logged(
            ("invalid value '" + std::string(text) + "' for property 'DiscBuiltinUserDataMaxLength'.").c_str()))
            << text;
        // A failed setup is not rolled back: the valid limit stays stored and the bad one stays 0.
        // A caller has to go by the return value, not by the fields.
        EXPECT_EQ(pools.propertyListMaximumLength, 3);
        EXPECT_EQ(pools.userDataMaximumLength, 0);
    }
    /* A negative token length is not an unsigned number. */
    Attributes negative{{"DiscPermissionsTokenLength", "-1"}};
    DISCBuiltinTopicParticipantDataPool pools{};
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &negative.list), 0);
}

TEST_F(ParticipantBuiltinData, LimitsSwitchPoolsOnAndOff)
{
    DISCBuiltinTopicParticipantDataPool pools{};
    Attributes none{};
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &none.list), 1);
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_initializeAllPools(&pools, &kPoolGrowth), 1);
    // The parameter, domain tag and name pools exist without any limit. The optional ones below
    // stay null, so code that takes a buffer from them has to allow for a missing pool.
    EXPECT_NE(pools.parameterPool, nullptr);
    EXPECT_NE(pools.domainTagPool, nullptr);
    EXPECT_NE(pools.participantNamePool, nullptr);
    EXPECT_EQ(pools.partitionPool, nullptr);
    EXPECT_EQ(pools.transportInfoPool, nullptr);
    EXPECT_EQ(pools.identityTokenPool, nullptr);
    EXPECT_EQ(pools.permissionsTokenPool, nullptr);
    EXPECT_EQ(pools.userDataPool, nullptr);
    EXPECT_EQ(pools.propertyPool, nullptr);
    // The exact size of the structure, with nothing added for bookkeeping.
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.parameterPool), (int32_t)sizeof(PRESParticipantParameter));
    // Finalizing resets the pool pointers, which lets the same object be set up again with other
    // limits below.
    DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools);
    EXPECT_EQ(pools.parameterPool, nullptr);

    Attributes all{{"DiscBuiltinPropertyListMaxLength", "4"}, {"DiscBuiltinPropertyStringMaxLength", "100"},
                   {"DiscBuiltinUserDataMaxLength", "300"},   {"DiscBuiltinPartitionMaxLength", "64"},
                   {"DiscTransportInfoListMaxLength", "3"},   {"DiscIdentityTokenLength", "10"},
                   {"DiscPermissionsTokenLength", "20"}};
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &all.list), 1);
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_initializeAllPools(&pools, &kPoolGrowth), 1);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.partitionPool), 64);
    // Three entries of 8 bytes each, a kind and a maximum message size, give 24.
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.transportInfoPool), 24);
    // The token limits of 10 and 20 only switch these pools on. Both get the same fixed buffer
    // size whatever the limit says.
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.identityTokenPool), DISC_BUILTIN_PARTICIPANT_TOKEN_BUFFER_SIZE);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.permissionsTokenPool), DISC_BUILTIN_PARTICIPANT_TOKEN_BUFFER_SIZE);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.userDataPool), 300);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(pools.domainTagPool), DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE);
    /* The property buffers hold the element array and then the strings. */
    EXPECT_GE(VRAKFastBufferPool_getBufferSize(pools.propertyPool), (int32_t)(4 * sizeof(PRESProperty) + 100));

    /* The bootstrap pools go alone. */
    DISCBuiltinTopicParticipantDataPool_finalizeBootstrapPools(&pools);
    EXPECT_EQ(pools.domainTagPool, nullptr);
    EXPECT_EQ(pools.transportInfoPool, nullptr);
    EXPECT_EQ(pools.identityTokenPool, nullptr);
    EXPECT_EQ(pools.permissionsTokenPool, nullptr);
    // User data belongs to the config group, so its pool survives until the full finalize.
    EXPECT_NE(pools.userDataPool, nullptr);
    DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools);
    // Finalizing twice must do no harm, because the first call leaves null pointers behind.
    DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools);
    EXPECT_EQ(pools.userDataPool, nullptr);
    EXPECT_EQ(pools.propertyPool, nullptr);
}

/* The token and name readers take their buffers without growing the pool
 * (on the receive path): every sample the limits allow holds its own at
 * once, so a second announcement read while the first is still held (two
 * announcements of one peer, or of two peers) keeps its tokens. */
TEST_F(ParticipantBuiltinData, ReadersTakeEveryBufferTheLimitsAllowWithoutGrowth)
{
    DISCBuiltinTopicParticipantDataPool pools{};
    Attributes tokens{{"DiscIdentityTokenLength", "40"}, {"DiscPermissionsTokenLength", "40"}};
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &tokens.list), 1);
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_initializeAllPools(&pools, &kPoolGrowth), 1);
    struct Case {
        VRAKFastBufferPool *pool;
        int32_t buffers;
    };
    // The pool pointers are copied here, so the table can only be built after the pools exist. The
    // name pool is expected to hold twice the bound, and an entity name has two texts, a name and
    // a role.
    const Case cases[] = {{pools.identityTokenPool, kPoolGrowth.maximal},
                          {pools.permissionsTokenPool, kPoolGrowth.maximal},
                          {pools.participantNamePool, 2 * kPoolGrowth.maximal}};
    for (const Case &c : cases) {
        std::vector<void *> held;
        // This call never grows a pool, so reaching the full count proves that the buffers were
        // there from the start. With growth on demand the loop would end early.
        for (void *b = VRAKFastBufferPool_getBufferNoMalloc(c.pool); b != nullptr;
             b = VRAKFastBufferPool_getBufferNoMalloc(c.pool)) {
            held.push_back(b);
        }
        EXPECT_EQ((int32_t)held.size(), c.buffers) << "a bounded pool has all its buffers, and no more";
        // Returned before the next case and before the finalize, so that no buffer is still lent
        // when its pool goes.
        for (void *b : held) VRAKFastBufferPool_returnBuffer(c.pool, b);
    }
    DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools);
}

TEST_F(ParticipantBuiltinData, ATransportInfoLimitBeyond32BitsFails)
{
    DISCBuiltinTopicParticipantDataPool pools{};
    // Set directly instead of through attributes. At 8 bytes an entry, 2147483647 entries need
    // 17179869176 bytes, far beyond a 32-bit buffer size.
    pools.transportInfoListMaximumLength = INT32_MAX;
    // The common pools are made first and succeed, so the failure that follows can only come from
    // the bootstrap part.
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_initializeCommonPools(&pools, &kPoolGrowth), 1);
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPool_initializeBootstrapPoolsOnly(&pools, &kPoolGrowth), 0);
    EXPECT_TRUE(logtest::logged("Transport info list buffer pool."));
    EXPECT_EQ(pools.transportInfoPool, nullptr);
    // A finalize also has to cope with a set of pools that was only partly made, and it clears
    // those that did succeed.
    DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools);
    EXPECT_EQ(pools.domainTagPool, nullptr);
}

TEST_F(ParticipantBuiltinData, SamplesAreMadeAndFreed)
{
    // Creating a sample does not give it a parameter record. That takes the second argument of
    // initializeDataEx.
    DISCBuiltinTopicParticipantData *sample = DISCBuiltinTopicParticipantDataPluginSupport_createData();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->parameter, nullptr);
    EXPECT_EQ(sample->bootstrapOnly, 0);
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_initializeDataEx(sample, 1), 1);
    ASSERT_NE(sample->parameter, nullptr);
    // A new parameter is not simply zeroed: an unknown domain is -1, because 0 is a domain id in
    // its own right, and the reachability lease starts as infinite.
    EXPECT_EQ(sample->parameter->domainId, -1);
    EXPECT_EQ(sample->parameter->reachabilityLeaseDuration.sec, PRES_DURATION_INFINITE_SEC);
    EXPECT_EQ(sample->key.hostId, 0u);
    // With 0 the parameter stays attached and remains the caller's to release. With 1, as in the
    // next call, it is freed and the pointer cleared.
    DISCBuiltinTopicParticipantDataPluginSupport_finalizeDataEx(sample, 0);
    EXPECT_NE(sample->parameter, nullptr);
    DISCBuiltinTopicParticipantDataPluginSupport_finalizeDataEx(sample, 1);
    EXPECT_EQ(sample->parameter, nullptr);
    // With 0 no parameter is made, so the sample can be destroyed without a finalize that releases
    // one.
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_initializeDataEx(sample, 0), 1);
    EXPECT_EQ(sample->parameter, nullptr);
    DISCBuiltinTopicParticipantDataPluginSupport_destroyData(sample);
    // A null sample is accepted and ignored.
    DISCBuiltinTopicParticipantDataPluginSupport_destroyData(nullptr);
}

/* A sample with its own buffers, as a copy destination or source. */
struct OwnedSample {
    // The sample below points at this record, and the record points at the arrays that follow.
    // Nothing comes from a heap or a pool, so nothing has to be given back.
    PRESParticipantParameter parameter{};
    DISCBuiltinTopicParticipantData sample{};
    char partition[32]{};
    uint8_t userData[16]{};
    PRESTransportInfo transports[4]{};
    PRESProperty properties[4]{};
    char strings[200]{};
    char name[256]{};
    char role[256]{};
    char classId[256]{};

    OwnedSample()
    {
        sample.parameter = &parameter;
        // Differs from the value that fill() sets, so a view that must leave the domain id alone
        // can be told from one that copies it.
        parameter.domainId = -1;
        // Each sequence states its capacity and starts with length 0. A copy has to respect the
        // capacity, which some tests lower to provoke a refusal.
        parameter.partition = {sizeof(partition), 0, partition};
        parameter.userData = {sizeof(userData), 0, userData};
        parameter.transportInfo = {4, 0, transports};
        // Two capacities apply here: 4 elements, and 200 bytes for the names and values they point
        // to.
        parameter.property.value = {4, 0, properties, sizeof(strings), 0, strings};
        parameter.entityName = {name, role};
        parameter.securityTokens.identityToken.classId = classId;
    }
    // A copied object would have pointers into the source's arrays, so copying is ruled out at
    // compile time.
    OwnedSample(const OwnedSample &) = delete;
};

ORXNetioLocator locator(uint32_t port)
{
    // The other members stay zero, so two locators made here differ only in their port.
    ORXNetioLocator l{};
    l.kind = 1;
    l.port = port;
    return l;
}

// Returns nothing because ASSERT_EQ needs a void function. A failure in here leaves only this
// function, and the calling test goes on.
void fill(OwnedSample &s)
{
    PRESParticipantParameter &p = s.parameter;
    // The key's four words differ, so a swapped or missing word shows in a comparison.
    s.sample.key = {1, 2, 3, 0x1C1};
    p.protocolVersion = 0x0205;
    p.vendorId = 0x0101;
    p.domainId = 7;
    p.leaseDuration = {100, 5};
    p.productVersion = {1, 2, 3, 4};
    p.lastSn = {1, 17};
    p.builtinEndpointMask = 0x3F;
    p.builtinEndpointExMask = 2;
    p.builtinEndpointQos = 0x80000000u;
    p.reachabilityLeaseDuration = {9, 0};
    p.vendorBuiltinEndpointMask = 0x40;
    p.serviceQosPolicy.kind = 3;
    // Bit 31 marks the mask as valid. Without it, compare would treat differing masks as equal.
    p.securityProtectionInfo = {0x80000001u, 2};
    // Ten different values, 1 to 10, so that a copy that stops early or shifts the entries is
    // noticed.
    for (uint32_t i = 0; i < 10; ++i) p.securityAlgorithmInfo.value[i] = i + 1;
    std::strcpy(s.classId, "DDS:Auth:PKI-DH:1.0");
    p.transportInfo.length = 2;
    s.transports[0] = {1, 65000};
    s.transports[1] = {2, 9000};
    p.metatrafficUnicastLocators.count = 2;
    p.metatrafficUnicastLocators.locators[0] = locator(7410);
    p.metatrafficUnicastLocators.locators[1] = locator(7411);
    p.metatrafficMulticastLocators.count = 1;
    p.metatrafficMulticastLocators.locators[0] = locator(7400);
    p.defaultUnicastLocators.count = 1;
    p.defaultUnicastLocators.locators[0] = locator(7412);
    p.defaultMulticastLocators.count = 1;
    p.defaultMulticastLocators.locators[0] = locator(7401);
    // Copies the terminator too, and the length of 4 counts it. User data below has no terminator,
    // so its length is just its 3 bytes.
    std::memcpy(s.partition, "A,B", 4);
    p.partition.length = 4;
    std::memcpy(s.userData, "\x01\x02\x03", 3);
    p.userData.length = 3;
    std::strcpy(s.name, "participant");
    std::strcpy(s.role, "role");
    ASSERT_EQ(PRESPropertyQosPolicy_addStringProperty(&p.property, "k", "v"), 1);
}

TEST_F(ParticipantBuiltinData, TheFullCopyCopiesEveryGroup)
{
    OwnedSample src, dst;
    fill(src);
    ASSERT_EQ(
        PRESPropertyQosPolicy_addStringProperty(&src.parameter.property, "dds.domain_participant.domain_tag", "tag"),
        1);
    // Points at a literal outside the property list. The copy may not take this pointer over and
    // has to find the tag among the copied properties, which is why the same text was added there
    // under its property name.
    src.parameter.domainTag = (char *)"tag";
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPlugin_copySample(&dst.sample, &src.sample), 1);
    const PRESParticipantParameter &d = dst.parameter;
    EXPECT_EQ(dst.sample.key.instanceId, 3u);
    EXPECT_EQ(d.protocolVersion, 0x0205);
    EXPECT_EQ(d.vendorId, 0x0101);
    EXPECT_EQ(d.domainId, 7);
    EXPECT_EQ(d.leaseDuration.sec, 100);
    EXPECT_EQ(d.productVersion.revision, 4);
    EXPECT_EQ(d.builtinEndpointQos, 0x80000000u);
    EXPECT_EQ(d.reachabilityLeaseDuration.sec, 9);
    EXPECT_EQ(d.vendorBuiltinEndpointMask, 0x40u);
    EXPECT_EQ(d.lastSn.high, 1);
    EXPECT_EQ(d.lastSn.low, 17u);
    EXPECT_EQ(d.serviceQosPolicy.kind, 3);
    EXPECT_EQ(d.securityProtectionInfo.bitmask, 0x80000001u);
    EXPECT_EQ(d.securityAlgorithmInfo.value[9], 10u);
    EXPECT_STREQ(dst.classId, "DDS:Auth:PKI-DH:1.0");
    EXPECT_EQ(d.transportInfo.length, 2u);
    // The last used entry is checked, since a copy of only the first would leave 0 here.
    EXPECT_EQ(dst.transports[1].messageSizeMax, 9000);
    EXPECT_EQ(d.metatrafficUnicastLocators.count, 2u);
    EXPECT_EQ(d.metatrafficUnicastLocators.locators[1].port, 7411u);
    EXPECT_EQ(d.defaultUnicastLocators.count, 1u);
    EXPECT_EQ(d.defaultMulticastLocators.locators[0].port, 7401u);
    EXPECT_EQ(d.partition.length, 4u);
    EXPECT_STREQ(dst.partition, "A,B");
    EXPECT_EQ(d.userData.length, 3u);
    EXPECT_EQ(dst.userData[2], 3);
    EXPECT_STREQ(dst.name, "participant");
    EXPECT_STREQ(dst.role, "role");
    /* The domain tag points into the destination's own property list. */
    ASSERT_NE(d.domainTag, nullptr);
    EXPECT_STREQ(d.domainTag, "tag");
    // Together the two bounds place the pointer inside the destination's 200 string bytes. It
    // therefore stays valid when the source goes away.
    EXPECT_GE(d.domainTag, dst.strings);
    EXPECT_LT(d.domainTag, dst.strings + sizeof(dst.strings));
}

TEST_F(ParticipantBuiltinData, ViewsCopyTheirGroupsOnly)
{
    OwnedSample src;
    fill(src);
    {
        /* Bootstrap without an initial peer: no default unicast locators,
         * no config group, no protocol and vendor. */
        OwnedSample dst;
        // The last argument says whether default unicast locators are wanted, as they are for an
        // initial peer.
        ASSERT_EQ(DISCBuiltinTopicParticipantBootstrapDataPlugin_copySample(&dst.sample, &src.sample, 0), 1);
        EXPECT_EQ(dst.parameter.defaultUnicastLocators.count, 0u);
        EXPECT_EQ(dst.parameter.metatrafficUnicastLocators.count, 2u);
        EXPECT_EQ(dst.parameter.domainId, 7);
        EXPECT_EQ(dst.parameter.userData.length, 0u);
        EXPECT_EQ(dst.parameter.builtinEndpointMask, 0u);
        EXPECT_EQ(dst.parameter.vendorId, 0);
        EXPECT_STREQ(dst.name, "");
        EXPECT_EQ(dst.parameter.lastSn.low, 17u) << "the announcement's number comes with the common group";
    }
    {
        OwnedSample dst;
        // The same copy with the flag set: one more list is carried over.
        ASSERT_EQ(DISCBuiltinTopicParticipantBootstrapDataPlugin_copySample(&dst.sample, &src.sample, 1), 1);
        EXPECT_EQ(dst.parameter.defaultUnicastLocators.count, 1u);
    }
    {
        OwnedSample dst;
        ASSERT_EQ(DISCBuiltinTopicParticipantConfigDataPlugin_copySample(&dst.sample, &src.sample), 1);
        // The config view has no such flag and brings the default unicast locators along by
        // itself.
        EXPECT_EQ(dst.parameter.defaultUnicastLocators.count, 1u);
        EXPECT_EQ(dst.parameter.builtinEndpointMask, 0x3Fu);
        // Still the constructor's value, which shows that the domain id belongs to the bootstrap
        // group.
        EXPECT_EQ(dst.parameter.domainId, -1);
        EXPECT_EQ(dst.parameter.transportInfo.length, 0u);
        EXPECT_STREQ(dst.name, "participant");
        EXPECT_EQ(dst.parameter.lastSn.low, 17u);
    }
}

TEST_F(ParticipantBuiltinData, LimitsOfTheCopies)
{
    // One source serves the whole test. Each block that changes a count puts it back, or later
    // copies would be refused for the wrong reason.
    OwnedSample src;
    fill(src);
    {
        /* 17 metatraffic unicast locators: refused without a message. */
        OwnedSample dst;
        // Only the count is raised and no 17th locator is filled in, so the refusal has to come
        // from the count, before the entries are used.
        src.parameter.metatrafficUnicastLocators.count = 17;
        logtest::clearCaptured();
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 1), 0);
        EXPECT_EQ(logtest::countLogged("FAILED TO COPY"), 0);
        src.parameter.metatrafficUnicastLocators.count = 2;
    }
    {
        OwnedSample dst;
        // Multicast lists are shorter than unicast ones: a count of 5 is refused here, while
        // unicast lists may hold 16.
        src.parameter.metatrafficMulticastLocators.count = 5;
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 1), 0);
        src.parameter.metatrafficMulticastLocators.count = 1;
    }
    {
        /* 17 default unicast locators: refused with the count. */
        OwnedSample dst;
        src.parameter.defaultUnicastLocators.count = 17;
        logtest::clearCaptured();
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 1), 0);
        EXPECT_TRUE(logtest::logged("Default unicast locator. The number of locators (17) is greater than the max "
                                    "allowed (16)."));
        /* Not asked for: the list is not looked at. */
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 0), 1);
        src.parameter.defaultUnicastLocators.count = 1;
    }
    {
        OwnedSample dst;
        src.parameter.defaultMulticastLocators.count = 5;
        logtest::clearCaptured();
        EXPECT_EQ(DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(&dst.sample, &src.sample), 0);
        EXPECT_TRUE(logtest::logged("Default multicast locator. The number of locators (5) is greater than the max "
                                    "allowed (4)."));
        src.parameter.defaultMulticastLocators.count = 1;
    }
    {
        /* The partition needs room for its final NUL: a maximum equal to
         * the length (which counts it) fits, one less does not. */
        OwnedSample dst;
        dst.parameter.partition.maximum = 4;
        // "A,B" and its terminator take exactly 4 bytes, so a capacity of 4 is just enough.
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 1), 1);
        EXPECT_STREQ(dst.partition, "A,B");
        dst.parameter.partition.maximum = 3;
        // The successful copy left its text here. Wiping the buffer and the length makes any trace
        // of the refused copy visible.
        std::memset(dst.partition, 0, sizeof(dst.partition));
        dst.parameter.partition.length = 0;
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 1), 0);
        EXPECT_EQ(dst.parameter.partition.length, 0u);
        EXPECT_EQ(dst.partition[0], '\0');
    }
    {
        /* An empty source partition empties the destination. */
        OwnedSample dst;
        // A stale length: if the copy merely skipped an empty source, 3 would remain.
        dst.parameter.partition.length = 3;
        src.parameter.partition.length = 0;
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&dst.sample, &src.sample, 1), 1);
        EXPECT_EQ(dst.parameter.partition.length, 0u);
        src.parameter.partition.length = 4;
    }
    {
        OwnedSample dst;
        // Room for 2 bytes against 3 to copy. The copy is refused, not cut short.
        dst.parameter.userData.maximum = 2;
        logtest::clearCaptured();
        EXPECT_EQ(DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(&dst.sample, &src.sample), 0);
        EXPECT_TRUE(
            logtest::logged("User data. The maximum sequence size (2) is smaller than the length to be copied (3)."));
    }
    {
        /* A source without properties leaves the destination's list. */
        OwnedSample dst;
        // Properties are treated differently from the partition above: an empty source list means
        // there is nothing to copy, not that the destination should be emptied.
        ASSERT_EQ(PRESPropertyQosPolicy_addStringProperty(&dst.parameter.property, "kept", "1"), 1);
        OwnedSample bare;
        EXPECT_EQ(DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(&dst.sample, &bare.sample), 1);
        EXPECT_EQ(dst.parameter.property.value.length, 1u);
        EXPECT_STREQ(dst.properties[0].name, "kept");
    }
    {
        /* A missing parameter on either side fails. */
        DISCBuiltinTopicParticipantData empty{};
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_copy(&empty, &src.sample, 1), 0);
        // The destination is complete here, so it is the source without a parameter that makes the
        // copy fail.
        EXPECT_EQ(DISCBuiltinTopicParticipantDataPlugin_copySample(&src.sample, &empty), 0);
    }
}

} // namespace

namespace {

TEST_F(ParticipantBuiltinData, CompareFindsTheFirstDifference)
{
    OwnedSample a, b;
    fill(a);
    fill(b);
    // The two samples have separate buffers, so equality means that contents are compared and not
    // pointers.
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &b.sample), 0);
    /* Neither the key nor the announcement's sequence number take part. */
    b.sample.key.hostId = 99;
    b.parameter.lastSn = {0, 18};
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &b.sample), 0);
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare_without_locators(&a.sample, &b.sample), 0);

    /* Unicast lists count only with locators; multicast lists always. */
    b.parameter.metatrafficUnicastLocators.locators[0].port = 1;
    b.parameter.defaultUnicastLocators.count = 0;
    EXPECT_NE(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &b.sample), 0);
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare_without_locators(&a.sample, &b.sample), 0);
    b.parameter.metatrafficMulticastLocators.locators[0].port = 1;
    EXPECT_NE(DISCBuiltinTopicParticipantDataPluginSupport_compare_without_locators(&a.sample, &b.sample), 0);
    // Restored from the other sample, so the security checks below start with equal locators and
    // their results come from the masks alone.
    b.parameter.metatrafficMulticastLocators = a.parameter.metatrafficMulticastLocators;
    b.parameter.defaultUnicastLocators = a.parameter.defaultUnicastLocators;
    b.parameter.metatrafficUnicastLocators = a.parameter.metatrafficUnicastLocators;

    /* Security masks with bit 31 clear on both sides count as equal. */
    a.parameter.securityProtectionInfo = {1, 2};
    b.parameter.securityProtectionInfo = {3, 4};
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &b.sample), 0);
    b.parameter.securityProtectionInfo = {0x40000001u, 0x40000002u}; /* bit 30 is not the valid bit */
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &b.sample), 0);
    // Now one side has bit 31 set, so the masks count. Read as signed, 0x80000000 is the lowest
    // 32-bit value and sorts below 1, so a is the greater.
    b.parameter.securityProtectionInfo = {0x80000000u, 4};
    /* Signed: a mask with bit 31 set is the smaller. */
    EXPECT_GT(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &b.sample), 0);
    b.parameter.securityProtectionInfo = a.parameter.securityProtectionInfo;

    /* One member at a time changes the sign as its own order says. */
    struct Case {
        // The label names the failing member in the output. Each change makes the member greater
        // than what fill() set, for instance 0x40 against 0x3F, or a domain tag where the other
        // side has none. A new entry has to raise its value too.
        const char *label;
        void (*change)(PRESParticipantParameter &);
    } const cases[] = {
        {"domain id", [](PRESParticipantParameter &p) { p.domainId = 8; }},
        {"vendor id", [](PRESParticipantParameter &p) { p.vendorId = 0x0102; }},
        {"endpoint mask", [](PRESParticipantParameter &p) { p.builtinEndpointMask = 0x40; }},
        {"reachability", [](PRESParticipantParameter &p) { p.reachabilityLeaseDuration.frac = 1; }},
        {"user data", [](PRESParticipantParameter &p) { p.userData.buffer[2] = 9; }},
        {"domain tag", [](PRESParticipantParameter &p) { p.domainTag = (char *)"z"; }},
        {"product", [](PRESParticipantParameter &p) { p.productVersion.release = 9; }},
        {"lease", [](PRESParticipantParameter &p) { p.leaseDuration.sec = 101; }},
        {"transport", [](PRESParticipantParameter &p) { p.transportInfo.length = 3; }},
        {"service", [](PRESParticipantParameter &p) { p.serviceQosPolicy.kind = 4; }},
        {"algorithms", [](PRESParticipantParameter &p) { p.securityAlgorithmInfo.value[0] = 50; }},
        {"partition", [](PRESParticipantParameter &p) { p.partition.buffer[2] = 'C'; }},
        {"vendor mask", [](PRESParticipantParameter &p) { p.vendorBuiltinEndpointMask = 0x41; }},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so changes do not add up and each result depends on one
        // member.
        OwnedSample greater;
        fill(greater);
        greater.parameter.defaultUnicastLocators = a.parameter.defaultUnicastLocators;
        // The first sample's masks were changed earlier in the test. Without this line they would
        // decide the comparison in place of the member under test.
        greater.parameter.securityProtectionInfo = a.parameter.securityProtectionInfo;
        c.change(greater.parameter);
        EXPECT_LT(DISCBuiltinTopicParticipantDataPluginSupport_compare(&a.sample, &greater.sample), 0) << c.label;
        // Both directions are checked, because an ordering that gave the same sign each way could
        // not be used for sorting.
        EXPECT_GT(DISCBuiltinTopicParticipantDataPluginSupport_compare(&greater.sample, &a.sample), 0) << c.label;
    }

    /* A missing parameter comes first. */
    DISCBuiltinTopicParticipantData empty{};
    EXPECT_LT(DISCBuiltinTopicParticipantDataPluginSupport_compare(&empty, &a.sample), 0);
    // A null sample and a sample without a parameter rank the same.
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(nullptr, &empty), 0);
}

} // namespace

namespace {

TEST_F(ParticipantBuiltinData, ParametersLendAndTakeBackTheirBuffers)
{
    Attributes all{{"DiscBuiltinPropertyListMaxLength", "2"},
                   {"DiscBuiltinPropertyStringMaxLength", "40"},
                   {"DiscBuiltinUserDataMaxLength", "8"},
                   {"DiscBuiltinPartitionMaxLength", "16"},
                   {"DiscTransportInfoListMaxLength", "2"}};
    DISCBuiltinTopicParticipantDataPool pools{};
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_setupPoolProperty(&pools, &all.list), 1);
    // One buffer per sample keeps the bound tight: a buffer that is not given back makes a later
    // request fail.
    const VRAKFastBufferPoolGrowthProperty one = {1, 1, -1};
    ASSERT_EQ(DISCBuiltinTopicParticipantDataPool_initializeAllPools(&pools, &one), 1);

    PRESParticipantParameter *parameter = DISCBuiltinTopicParticipantDataPool_getParameter(&pools);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->domainTag, nullptr);
    /* The pool holds one parameter: a second is refused, logged. */
    logtest::clearCaptured();
    // The refusal comes from the bound of one. The first parameter is still lent out.
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPool_getParameter(&pools), nullptr);
    EXPECT_TRUE(logtest::logged("ParticipantParameter buffer."));

    /* Attach some of the buffers a reader takes, as it would. */
    parameter->domainTag = (char *)VRAKFastBufferPool_getBuffer(pools.domainTagPool);
    ASSERT_EQ(PRESParticipant_initializeSequenceOctetFromPool(&parameter->userData, pools.userDataPool), 1);
    // The element and string limits repeat the 2 and 40 given to the setup, since the property
    // pool's buffers were sized for them.
    ASSERT_EQ(PRESParticipant_initializePropertySequenceFromPool(2, 40, &parameter->property.value, pools.propertyPool),
              1);
    parameter->entityName.name = (char *)VRAKFastBufferPool_getBuffer(pools.participantNamePool);
    ASSERT_NE(parameter->domainTag, nullptr);
    ASSERT_NE(parameter->entityName.name, nullptr);

    // One call has to return the parameter and whatever is attached to it, each buffer to the pool
    // it came from. Members without a buffer are null and have to be passed over.
    DISCBuiltinTopicParticipantDataPool_returnParameter(&pools, parameter);
    EXPECT_EQ(parameter->domainTag, nullptr);
    EXPECT_EQ(parameter->userData.buffer, nullptr);
    // The capacity goes back to 0 with the buffer, so the sequence does not claim room it no
    // longer has.
    EXPECT_EQ(parameter->userData.maximum, 0u);
    EXPECT_EQ(parameter->property.value.items, nullptr);
    EXPECT_EQ(parameter->entityName.name, nullptr);

    /* Every buffer is free again: each single-buffer pool lends once more. */
    PRESParticipantParameter *again = DISCBuiltinTopicParticipantDataPool_getParameter(&pools);
    // The pool has a single parameter, so getting the same address back proves that it was
    // returned.
    ASSERT_EQ(again, parameter);
    void *tag = VRAKFastBufferPool_getBuffer(pools.domainTagPool);
    void *data = VRAKFastBufferPool_getBuffer(pools.userDataPool);
    void *properties = VRAKFastBufferPool_getBuffer(pools.propertyPool);
    // These pools hold one buffer each, so null here would mean that the return above had missed
    // that member.
    EXPECT_NE(tag, nullptr);
    EXPECT_NE(data, nullptr);
    EXPECT_NE(properties, nullptr);
    // These were taken separately and not attached to the parameter, so they have to go back one
    // by one.
    VRAKFastBufferPool_returnBuffer(pools.domainTagPool, tag);
    VRAKFastBufferPool_returnBuffer(pools.userDataPool, data);
    VRAKFastBufferPool_returnBuffer(pools.propertyPool, properties);
    DISCBuiltinTopicParticipantDataPool_returnParameter(&pools, again);
    // A null parameter is ignored.
    DISCBuiltinTopicParticipantDataPool_returnParameter(&pools, nullptr);
    DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools);

    /* Without pools nothing is lent. */
    EXPECT_EQ(DISCBuiltinTopicParticipantDataPool_getParameter(&pools), nullptr);
}

} // namespace

namespace {

TEST_F(ParticipantBuiltinData, MaximumSizesFollowTheLimits)
{
    DISCBuiltinTopicParticipantDataPool pools{};
    /* Without limits: 16 metatraffic unicast locators of 28 bytes, the fixed
     * parameters, and 16 default unicast locators more with an initial
     * peer. */
    EXPECT_EQ(DISCBuiltinTopicParticipantBootstrapData_getMaxSerializedSize(&pools, 0, 0, 0), 952u);
    // The difference is 16 locators of 28 bytes: 952 + 448 = 1400.
    EXPECT_EQ(DISCBuiltinTopicParticipantBootstrapData_getMaxSerializedSize(&pools, 1, 0, 0), 1400u);
    using SizeOf = uint32_t (*)(const DISCBuiltinTopicParticipantDataPool *, int32_t, uint32_t);
    const SizeOf views[] = {
        [](const DISCBuiltinTopicParticipantDataPool *p, int32_t e, uint32_t a) {
            // Fixes the initial-peer argument at 1, so the bootstrap size has the same signature
            // as the other two and stands for its larger form.
            return DISCBuiltinTopicParticipantBootstrapData_getMaxSerializedSize(p, 1, e, a);
        },
        DISCBuiltinTopicParticipantConfigData_getMaxSerializedSize,
        DISCBuiltinTopicParticipantData_getMaxSerializedSize,
    };
    for (SizeOf size : views) {
        const uint32_t base = size(&pools, 0, 0);
        /* The encapsulation header adds 4 bytes at alignment 0; the count
         * from an aligned start is the same. */
        EXPECT_EQ(size(&pools, 1, 0), base + 4);
        // 8 is a multiple of 4, so no padding is needed and the size must not change.
        EXPECT_EQ(size(&pools, 0, 8), base);
        /* Negative limits count as 0. */
        DISCBuiltinTopicParticipantDataPool negative{};
        // Taken as unsigned, -5 would become a huge length. Both limits have to add nothing.
        negative.userDataMaximumLength = -5;
        negative.maximumPartitions = -1;
        EXPECT_EQ(size(&negative, 0, 0), base);
        /* Saturates instead of wrapping. */
        DISCBuiltinTopicParticipantDataPool huge{};
        // With limits this large a 32-bit sum would wrap round to a small number, and a buffer of
        // that size would be too short for the data.
        huge.propertyListMaximumLength = INT32_MAX;
        huge.propertyStringMaximumLength = INT32_MAX;
        huge.userDataMaximumLength = INT32_MAX;
        huge.partitionMaximumLength = INT32_MAX;
        huge.maximumPartitions = INT32_MAX;
        huge.transportInfoListMaximumLength = INT32_MAX;
        EXPECT_EQ(size(&huge, 1, 3), UINT32_MAX);
    }
    /* Each limit grows the views that carry it by at least its bytes. */
    struct Limit {
        // A pointer to the member, so that one loop can raise each limit in turn from an otherwise
        // empty set.
        int32_t DISCBuiltinTopicParticipantDataPool::*field;
        int32_t value;
        // The least growth expected from the value, for example 10 transport entries of 8 bytes
        // give 80.
        uint32_t bytes;
        bool bootstrap, config;
    } const limits[] = {
        {&DISCBuiltinTopicParticipantDataPool::partitionMaximumLength, 100, 100, true, true},
        {&DISCBuiltinTopicParticipantDataPool::maximumPartitions, 10, 70, true, true},
        {&DISCBuiltinTopicParticipantDataPool::transportInfoListMaximumLength, 10, 80, true, false},
        {&DISCBuiltinTopicParticipantDataPool::userDataMaximumLength, 100, 100, false, true},
        {&DISCBuiltinTopicParticipantDataPool::propertyListMaximumLength, 10, 160, false, true},
        {&DISCBuiltinTopicParticipantDataPool::propertyStringMaximumLength, 100, 100, false, true},
    };
    // Sizes without limits, as the base for the comparisons below.
    const uint32_t bootstrap = views[0](&pools, 0, 0), config = views[1](&pools, 0, 0), full = views[2](&pools, 0, 0);
    for (const Limit &l : limits) {
        DISCBuiltinTopicParticipantDataPool p{};
        p.*l.field = l.value;
        // Up to 3 of the new bytes may fall into padding that the base already counted, so a limit
        // of 100 bytes is only sure to add 97.
        EXPECT_GE(views[2](&p, 0, 0), full + l.bytes - 3);
        if (l.bootstrap) {
            EXPECT_GE(views[0](&p, 0, 0), bootstrap + l.bytes - 3);
        }
        if (l.config) {
            EXPECT_GE(views[1](&p, 0, 0), config + l.bytes - 3);
        }
    }
    DISCBuiltinTopicParticipantDataPool tokens{};
    tokens.identityTokenLength = 300;
    tokens.permissionsTokenLength = 200;
    // The token lengths of 300 and 200 bytes add up, and at least 8 bytes more are required on top
    // of them. Both the bootstrap and the full view carry the tokens.
    EXPECT_GE(views[0](&tokens, 0, 0), bootstrap + 500 + 8);
    EXPECT_GE(views[2](&tokens, 0, 0), full + 500 + 8);
}

} // namespace

namespace {

TEST_F(ParticipantBuiltinData, KeyHashAndKeySize)
{
    DISCBuiltinTopicParticipantData sample{};
    sample.key = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    MIGRtpsKeyHash hash{};
    ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(nullptr, &hash, &sample, 0), 1);
    // Each key word is laid out with its high byte first, whatever the host's byte order:
    // 0x000001C1 becomes 0, 0, 1, 0xC1.
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};
    EXPECT_EQ(hash.length, 16u);
    EXPECT_EQ(std::memcmp(hash.value, expected, 16), 0);

    // The base of 24 is a 4-byte parameter header, the 16-byte GUID and a 4-byte end marker.
    // Without encapsulation the start is padded to 4, so alignment 1 gives 3 + 24 = 27 and
    // alignment 6 gives 2 + 24 = 26. With it, the 4-byte encapsulation header is padded only to 2
    // and alignment starts afresh behind it, so alignment 3 gives 1 + 4 + 24 = 29.
    struct Case {
        int32_t encapsulation;
        uint32_t alignment, size;
    } const cases[] = {{0, 0, 24}, {0, 1, 27}, {0, 4, 24}, {0, 6, 26}, {1, 0, 28}, {1, 1, 29}, {1, 3, 29}};
    for (const Case &c : cases) {
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_getSerializedKeyMaxSize(nullptr, c.encapsulation, 0,
                                                                                      c.alignment),
                  c.size)
            << c.encapsulation << "/" << c.alignment;
    }
}

} // namespace

namespace {

using namespace disctest;

TEST_F(ParticipantBuiltinData, KeyListsWriteGoldenBytesAndReadBack)
{
    DISCBuiltinTopicParticipantData sample{};
    sample.key = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};
    for (bool le : {true, false}) {
        Bytes golden;
        // Ids and lengths follow the stream's byte order, but the GUID is a plain byte sequence
        // and stays the same in both passes.
        append16(golden, 0x0050, le);
        append16(golden, 16, le);
        golden.insert(golden.end(), guid, guid + 16);
        // The end marker, with length 0. The list comes to 24 bytes, the key size expected above
        // for an aligned start.
        append16(golden, 0x0001, le);
        append16(golden, 0, le);
        // The stream has exactly the size of the list, so a single byte too many would make the
        // write fail.
        StreamOver out(golden.size(), le, 0);
        ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(&out.stream, &sample), 1);
        EXPECT_EQ(out.written(), golden) << le;

        DISCBuiltinTopicParticipantData read{};
        // A leftover value that reading has to replace.
        read.key.hostId = 77;
        StreamOver in(golden, le);
        ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&in.stream, &read), 1);
        EXPECT_EQ(std::memcmp(&read.key, &sample.key, sizeof(sample.key)), 0);

        /* One byte short: nothing is left written. */
        StreamOver small(golden.size() - 1, le, 0);
        logtest::clearCaptured();
        // The write runs out of room only near the end of the list, so the offset of 0 shows that
        // the stream is put back to where it began.
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(&small.stream, &sample), 0);
        EXPECT_EQ(small.offset(), 0u);

        /* Another parameter in a key list fails it, a vendor-specific id
         * with the GUID's low bits too; so does a short GUID. */
        for (uint16_t id : {uint16_t{0x0015}, uint16_t{0x8050}}) {
            SCOPED_TRACE(id);
            Bytes other;
            append16(other, id, le);
            append16(other, 16, le);
            other.insert(other.end(), guid, guid + 16);
            // A complete, valid key list follows the foreign parameter. The read still has to
            // fail, so skipping unknown parameters is not allowed here.
            other.insert(other.end(), golden.begin(), golden.end());
            StreamOver withOther(other, le);
            EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&withOther.stream, &read), 0);
            // A refused read puts the stream back to its start as well.
            EXPECT_EQ(withOther.offset(), 0u);
        }
        /* The must-understand bit takes no part. */
        Bytes mustUnderstand = golden;
        // The bit is 0x4000 of the id, in its high byte. That byte comes second in little endian
        // and first in big endian, and 0x0050 becomes 0x4050.
        mustUnderstand[le ? 1 : 0] |= 0x40;
        StreamOver withBit(mustUnderstand, le);
        DISCBuiltinTopicParticipantData again{};
        ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&withBit.stream, &again), 1);
        EXPECT_EQ(std::memcmp(&again.key, &sample.key, sizeof(sample.key)), 0);
        // Well formed as a list, with a stated length of 12 that matches its bytes. It is refused
        // because a GUID needs 16.
        Bytes shortGuid;
        append16(shortGuid, 0x0050, le);
        append16(shortGuid, 12, le);
        shortGuid.insert(shortGuid.end(), guid, guid + 12);
        append16(shortGuid, 0x0001, le);
        append16(shortGuid, 0, le);
        StreamOver withShort(shortGuid, le);
        EXPECT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&withShort.stream, &read), 0);
        EXPECT_TRUE(logtest::logged("Participant guid."));
    }
}

} // namespace
