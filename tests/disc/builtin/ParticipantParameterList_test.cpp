/* Tests of the participant parameter lists: byte-exact lists of the three
 * views and their reading back into pooled samples, the vendor rule,
 * must-understand, locator limits, duplicates, defaults from the message
 * header, the omissions the RTPS context allows, token failures, and the
 * maximum-size bounds against random samples. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disc/DiscLog.h"
#include "disc/builtin/CycloneDataP.h"
#include "disc/builtin/ParticipantParameterListTestSupport.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "netio_cap/formatter/Formatter.h"
#include "netio_cap/formatter/FormatterTransformations.h"
#include "transport/common/Transport.h"
#include "vrak/buffer/Buffer.h"

using namespace disctest;

namespace {

// Gives the tests the captured log next to the parsed result. Tests that count or look for lines
// after several reads call clearCaptured before each read, otherwise a line of an earlier round
// would satisfy the check.
class ParticipantParameterList
    : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        // Added with OR after the base SetUp, so the bits it leaves in the mask stay set and the
        // local messages come on top.
        DISCLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    }
};

/* Bytes as hex words, four bytes apart, for readable differences. */
std::string hexWords(const Bytes &b)
{
    std::string out;
    char text[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(text, sizeof text, "%02X", b[i]);
        out += text;
        // A line break after each fourth byte puts one aligned word on a line, so a failed string
        // comparison shows the differing words instead of one long line.
        out += (i % 4 == 3) ? "\n" : "";
    }
    return out;
}

using SerializeFn = int32_t (*)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);
using DeserializeFn = int32_t (*)(void *, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *);

// Pairs a writer with the reader of the same view. The function pointers also identify the view:
// tests compare view.serialize with that of kBootstrap, kConfig or kFull to decide what to expect.
struct View {
    const char *name;
    SerializeFn serialize;
    DeserializeFn deserialize;
};

const View kBootstrap = {"bootstrap", DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize,
                         DISCBuiltinTopicParticipantBootstrapDataPlugin_deserialize};
const View kConfig = {"config", DISCBuiltinTopicParticipantConfigDataPlugin_serialize,
                      DISCBuiltinTopicParticipantConfigDataPlugin_deserialize};
const View kFull = {"full", DISCBuiltinTopicParticipantDataPlugin_serialize,
                    DISCBuiltinTopicParticipantDataPlugin_deserialize};
const View kViews[] = {kBootstrap, kConfig, kFull};

// The prefix bytes 01 to 0C all differ, so a swapped byte or word shows up in a comparison. The
// object id 0x1C1 is the one the reader supplies when it forms the key from a message header,
// which lets header-derived and list-derived keys compare equal.
const MIGRtpsGuid kKey = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};

// Returns the bytes written even when the writer fails, so a caller that cares about failure has
// to pass ok. The room is the size of the stream: tests pass a small one to provoke failure and a
// larger one for lists beyond 8192 bytes.
Bytes serialize(const View &view, DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                const DISCBuiltinTopicParticipantData *sample, bool le, int32_t *ok = nullptr, size_t room = 8192)
{
    StreamOver out(room, le);
    const int32_t result = view.serialize(ed, sample, &out.stream, 1, 0, 1, nullptr);
    if (ok != nullptr) {
        *ok = result;
    }
    return out.written();
}

// The stream is opened the same way for lists of both byte orders, so the reader has to take the
// order from the encapsulation header. Without a header argument callerContext is null, and
// whatever the list leaves out cannot be filled in from the RTPS message.
int32_t deserialize(const View &view, DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                    DISCBuiltinTopicParticipantData *sample, const Bytes &bytes,
                    MIGInterpreterContext *header = nullptr)
{
    StreamOver in(bytes, true);
    in.stream.callerContext = header;
    // The reader takes the address of a pointer to the sample, not the sample itself, hence this
    // extra variable.
    void *location = sample;
    int32_t drop = 0;
    return view.deserialize(ed, &location, &drop, &in.stream, 1, 1, nullptr);
}

/* The ids of a list in order (after a 4-byte encapsulation header). */
std::vector<uint16_t> idsOf(const Bytes &b)
{
    std::vector<uint16_t> ids;
    // The second encapsulation byte tells the order: 0x03 is little-endian, and anything else is
    // taken as big-endian.
    const bool le = b.size() > 1 && b[1] == 0x03;
    // Four bytes must be left for an id and its length, so a truncated list ends the walk instead
    // of reading past the bytes.
    for (size_t at = 4; at + 4 <= b.size();) {
        const uint16_t id =
            le ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
        const uint16_t length =
            le ? static_cast<uint16_t>(b[at + 2] | b[at + 3] << 8) : static_cast<uint16_t>(b[at + 2] << 8 | b[at + 3]);
        ids.push_back(id);
        if (id == 0x0001) {
            break;
        }
        // The length counts the value with its padding but not the four bytes of id and length. A
        // GUID parameter at offset 4 has length 16, so the next one starts at 4 + 4 + 16 = 24.
        at += 4u + length;
    }
    return ids;
}

/* A participant with something in every member the lists carry (tokens
 * and transports aside). */
struct RichSample {
    // The parameter in here points at the strings and arrays declared below, which belong to the
    // same object. LocalSample cannot be copied, so RichSample cannot either, and no copy can end
    // up pointing into another object.
    LocalSample local;
    // Two partition names in one comma-separated text. On the wire they become a count of 2 and
    // two strings, and the reader joins them again.
    std::string partition = "A,BC";
    std::string name = "participant-1";
    std::string role = "role";
    std::string tag = "tag";
    uint8_t userData[5] = {1, 2, 3, 4, 5};
    PRESProperty properties[1] = {{const_cast<char *>("dds.sys_info.host"), const_cast<char *>("h1"), 1}};

    RichSample()
    {
        PRESParticipantParameter &p = local.p();
        local.sample.key = kKey;
        p.protocolVersion = 0x0205;
        p.vendorId = MIG_RTPS_VENDOR_OWN;
        p.domainId = 3;
        p.domainTag = tag.data();
        p.productVersion = {1, 2, 3, 4};
        p.leaseDuration = {30, 0x80000000u};
        p.builtinEndpointMask = 0x3Fu;
        p.builtinEndpointExMask = 0x1u;
        p.builtinEndpointQos = 0x80000002u; /* as received */
        p.vendorBuiltinEndpointMask = 0x10u;
        // Only the entries below count take part; the remaining slots keep the defaults
        // LocalSample gave them.
        p.metatrafficUnicastLocators.count = 1;
        p.metatrafficUnicastLocators.locators[0] = udpv4Locator(7410, 127, 0, 0, 1);
        p.metatrafficMulticastLocators.count = 1;
        p.metatrafficMulticastLocators.locators[0] = udpv4Locator(7400, 239, 255, 0, 1);
        p.defaultUnicastLocators.count = 1;
        p.defaultUnicastLocators.locators[0] = udpv4Locator(7411, 127, 0, 0, 1);
        p.defaultMulticastLocators.count = 1;
        p.defaultMulticastLocators.locators[0] = udpv4Locator(7401, 239, 255, 0, 1);
        // Maximum and length both count the NUL: "A,BC" has four characters, so both are 5. The
        // same 5 is expected after reading.
        p.partition = {static_cast<uint32_t>(partition.size() + 1), static_cast<uint32_t>(partition.size() + 1),
                       partition.data()};
        p.entityName.name = name.data();
        p.entityName.roleName = role.data();
        p.userData = {5, 5, userData};
        p.property.value.maximum = 1;
        p.property.value.length = 1;
        p.property.value.items = properties;
    }
};

/* The full view of RichSample, built by hand. */
Bytes expectedFull(const RichSample &s, bool le)
{
    ExpectedList e(le);
    const PRESParticipantParameter &p = *s.local.sample.parameter;
    // Padding goes before each name, not after the last, because param pads the end. The count
    // takes 4 bytes, "A" brings it to 10, padding to 12, "BC" to 19, and param rounds that to 20.
    Bytes partition = e.word(2);
    for (const char *name : {"A", "BC"}) {
        Bytes n = e.string(name);
        pad4(partition);
        partition.insert(partition.end(), n.begin(), n.end());
    }
    // Count, then name and value as two strings, each starting on a four-byte boundary: 4 + 22 =
    // 26, padded to 28, then 7 more for "h1" make 35, which param rounds to 36.
    Bytes properties = e.word(1);
    for (const char *text : {"dds.sys_info.host", "h1"}) {
        Bytes n = e.string(text);
        pad4(properties);
        properties.insert(properties.end(), n.begin(), n.end());
    }
    // A length word of 5 and five bytes make 9, which param rounds to 12. The word still says 5,
    // so the reader can tell the data from the padding.
    Bytes userData = e.word(5);
    userData.insert(userData.end(), s.userData, s.userData + 5);
    // The order is part of the expectation: key, domain id and versions first, then what the
    // configuration view carries, then the bootstrap parameters, then the locators, partition and
    // mask both views share. The domain id 3 goes out twice, as 0x800F and as 0x000F. RichSample
    // does not set the reachability lease, so 0x8016 shows its default. Version and vendor id are
    // plain byte pairs, the same in both byte orders.
    e.param(0x0050, ExpectedList::guid(kKey))
        .param(0x800F, e.word(3))
        .param(0x0015, {0x02, 0x05})
        .param(0x0016, {0x01, 0xC5})
        .param(0x0062, e.string("participant-1"))
        .param(0x800A, e.string("role"))
        .param(0x0059, properties)
        .param(0x0048, e.locator(p.defaultMulticastLocators.locators[0]))
        .param(0x0058, e.word(0x3F))
        .param(0x1007, e.word(0x1))
        .param(0x0077, e.word(0x2u)) /* the "received" bit is not sent */
        .param(0x8016, e.words(0x7FFFFFFFu, 0xFFFFFFFFu))
        .param(0x002C, userData)
        .param(0x000F, e.word(3))
        .param(0x4014, e.string("tag"))
        .param(0x8000, {1, 2, 3, 4})
        .param(0x0002, e.words(30, 0x80000000u))
        .param(0x0032, e.locator(p.metatrafficUnicastLocators.locators[0]))
        .param(0x0033, e.locator(p.metatrafficMulticastLocators.locators[0]))
        .param(0x0031, e.locator(p.defaultUnicastLocators.locators[0]))
        .param(0x0029, partition)
        .param(0x8017, e.word(0x10))
        .sentinel();
    return e.bytes;
}

TEST_F(ParticipantParameterList, FullViewIsByteExactAndReadsBackIntoAPooledSample)
{
    ParticipantPools pools;
    ASSERT_TRUE(pools.ok);
    // By position: the pool set comes second, the RTPS context third, then whether the participant
    // has an initial peer and whether it requires authentication. The same order holds in the
    // other tests.
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    RichSample rich;
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "little-endian" : "big-endian");
        int32_t ok = 0;
        const Bytes bytes = serialize(kFull, &ed, &rich.local.sample, le, &ok);
        ASSERT_EQ(ok, 1);
        // The bytes are compared before they are read back, since a writer and a reader that share
        // a mistake would still agree with each other.
        EXPECT_EQ(hexWords(bytes), hexWords(expectedFull(rich, le)));

        PooledSample read(&pools.pools);
        ASSERT_EQ(deserialize(kFull, &ed, &read.sample, bytes), 1);
        EXPECT_EQ(std::memcmp(&read.sample.key, &kKey, sizeof kKey), 0);
        EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&read.sample, &rich.local.sample), 0);
        EXPECT_STREQ(read.p().domainTag, "tag");
        // The list carried 2; the reader adds bit 31, which gives 0x80000002 again, the value
        // RichSample started with.
        EXPECT_EQ(read.p().builtinEndpointQos, 0x80000002u); /* bit 31 marks received data */
        // The wire has 0x7FFFFFFF seconds here. The reader turns that into 0xFFFFFFFF, the value
        // an untouched reachability lease has in memory.
        EXPECT_EQ(read.p().reachabilityLeaseDuration.sec, INT64_C(0xFFFFFFFF));
    }
}

TEST_F(ParticipantParameterList, EachViewWritesItsParametersInOrder)
{
    ParticipantPools pools;
    RichSample rich;
    struct Case {
        View view;
        int32_t initialPeer;
        std::vector<uint16_t> ids;
    };
    const std::vector<uint16_t> common = {0x0032, 0x0033, 0x0031, 0x0029, 0x8017};
    // The two bootstrap rows differ in a single id: 0x0031, the default unicast locator, is
    // written only with an initial peer. None of the rows has 0x0015 or 0x0016, so a reader of
    // these two views learns version and vendor from the message header alone.
    const Case cases[] = {
        {kBootstrap, 0, {0x0050, 0x000F, 0x4014, 0x8000, 0x0002, 0x0032, 0x0033, 0x0029, 0x8017, 0x0001}},
        {kBootstrap, 1, {0x0050, 0x000F, 0x4014, 0x8000, 0x0002, 0x0032, 0x0033, 0x0031, 0x0029, 0x8017, 0x0001}},
        {kConfig,
         0,
         {0x0050, 0x0032, 0x0033, 0x0031, 0x0029, 0x8017, 0x0062, 0x800A, 0x0059, 0x0048, 0x0058, 0x1007, 0x0077,
          0x8016, 0x002C, 0x0001}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.view.name) + (c.initialPeer ? " with initial peer" : ""));
        DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, c.initialPeer, 0};
        const Bytes bytes = serialize(c.view, &ed, &rich.local.sample, true);
        EXPECT_EQ(idsOf(bytes), c.ids);
        PooledSample read(&pools.pools);
        ASSERT_EQ(deserialize(c.view, &ed, &read.sample, bytes), 1);
        EXPECT_EQ(read.p().metatrafficUnicastLocators.count, 1u);
        // Five is "A,BC" joined again with its comma and NUL, which shows that both names came
        // back.
        EXPECT_EQ(read.p().partition.length, 5u);
    }
}

TEST_F(ParticipantParameterList, DefaultsComeFromTheMessageHeader)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    ExpectedList e(true);
    // One unrelated parameter, the builtin endpoint mask, so that key, versions, domain id, lease
    // and locators can come from nowhere but the header and the defaults.
    e.param(0x0058, e.word(1)).sentinel();
    MIGInterpreterContext header = headerContext(0x0203, 0x0110, 0xA, 0xB, 0xC);
    PooledSample read(&pools.pools);
    ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes, &header), 1);
    EXPECT_EQ(read.sample.key.hostId, 0xAu);
    EXPECT_EQ(read.sample.key.appId, 0xBu);
    EXPECT_EQ(read.sample.key.instanceId, 0xCu);
    // An RTPS header carries three prefix words and no object id. The reader completes the key
    // with the participant's object id 0x1C1.
    EXPECT_EQ(read.sample.key.objectId, 0x1C1u);
    EXPECT_EQ(read.p().protocolVersion, 0x0203);
    EXPECT_EQ(read.p().vendorId, 0x0110);
    // A domain id of -1 means that the list named none; 0 would be a real domain.
    EXPECT_EQ(read.p().domainId, -1);
    EXPECT_EQ(read.p().leaseDuration.sec, 100);
    // Slots past the count hold kind -1, not 0. Both checks look beyond the count, at the sixth
    // unicast and the last multicast slot.
    EXPECT_EQ(read.p().metatrafficUnicastLocators.locators[5].kind, -1);
    EXPECT_EQ(read.p().defaultMulticastLocators.locators[3].kind, -1);

    /* Without header information the key and the versions are zero. */
    PooledSample bare(&pools.pools);
    // Without the header even the object id stays 0. The key is left entirely zero and not half
    // filled.
    ASSERT_EQ(deserialize(kFull, &ed, &bare.sample, e.bytes), 1);
    const MIGRtpsGuid zero{};
    EXPECT_EQ(std::memcmp(&bare.sample.key, &zero, sizeof zero), 0);
    EXPECT_EQ(bare.p().vendorId, 0);
}

TEST_F(ParticipantParameterList, CompactAnnouncementOmissionsAreOffByDefaultAndRebuiltFromTheHeader)
{
    ParticipantPools pools;
    RichSample rich;
    const MIGRtpsGuid prefix = kKey;
    for (const char *berdo : {static_cast<const char *>(nullptr), "0", "1"}) {
        SCOPED_TRACE(berdo != nullptr ? berdo : "absent");
        // With no property wanted the value here is null, but the attribute list then has length
        // 0, so the item is not part of it.
        PRESProperty item = {const_cast<char *>("DiscBERDO"), const_cast<char *>(berdo), 0};
        PRESTypePluginAttributeList attributes = {berdo != nullptr ? 1u : 0u, &item};
        PRESRtpsContext *context = DISCBuiltin_createRtpsContext(&prefix, &attributes);
        ASSERT_NE(context, nullptr);
        DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, context, 0, 0};
        const Bytes bytes = serialize(kFull, &ed, &rich.local.sample, true);
        const std::vector<uint16_t> ids = idsOf(bytes);
        // Only "1" switches the omission on; "0" has to behave like an absent property.
        const bool compact = berdo != nullptr && berdo[0] == '1';
        for (uint16_t id : {0x0050, 0x0015, 0x0016}) {
            EXPECT_EQ(std::count(ids.begin(), ids.end(), id), compact ? 0 : 1) << std::hex << id;
        }
        MIGInterpreterContext header =
            headerContext(0x0205, MIG_RTPS_VENDOR_OWN, kKey.hostId, kKey.appId, kKey.instanceId);
        // The header names the same prefix, version 0x0205 and vendor as RichSample, so the three
        // ids left out by the compact form are rebuilt and the comparison still gives 0. In the
        // other two rounds the list itself supplies them.
        PooledSample read(&pools.pools);
        ASSERT_EQ(deserialize(kFull, &ed, &read.sample, bytes, &header), 1);
        EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&read.sample, &rich.local.sample), 0);
        EXPECT_EQ(std::memcmp(&read.sample.key, &kKey, sizeof kKey), 0);

        /* Another participant's data, or one with an identity token, always
         * carries its GUID. */
        LocalSample other;
        // The context was made with kKey as its prefix. This key has another prefix, so a reader
        // could not rebuild it from that participant's header, and the GUID has to be written even
        // in the round with "1".
        other.sample.key = {1, 2, 3, 0x1C1};
        EXPECT_EQ(idsOf(serialize(kFull, &ed, &other.sample, true))[0], 0x0050);
        DISCBuiltin_deleteRtpsContext(context);
    }
}

TEST_F(ParticipantParameterList, VendorParametersOfOtherVendorsLeaveTheRecordUnchanged)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    ExpectedList e(true);
    // All ids here have the top bit set, which marks them as vendor-specific. The values differ
    // from the defaults, so a parameter taken by mistake is visible: domain id 9 against -1,
    // product major 5 against 0, reachability lease 5 against 0xFFFFFFFF.
    e.param(0x8017, e.word(7))
        .param(0x800F, e.word(9))
        .param(0x8000, {5, 6, 7, 8})
        .param(0x8003, e.word(2))
        .param(0x8010,
               [&] {
                   // A transport list is a count followed by entries of two words; here it is one
                   // entry, 2 and 9000.
                   Bytes b = e.word(1);
                   Bytes entry = e.words(2, 9000);
                   b.insert(b.end(), entry.begin(), entry.end());
                   return b;
               }())
        .param(0x8026, e.word(3))
        .param(0x800A, e.string("role"))
        .param(0x8016, e.words(5, 0))
        .sentinel();
    const uint16_t vendors[] = {0x0110, MIG_RTPS_VENDOR_OWN, MIG_RTPS_VENDOR_TAMRI};
    for (uint16_t vendor : vendors) {
        SCOPED_TRACE(vendor);
        // Two vendor ids count as own: MIG_RTPS_VENDOR_OWN and MIG_RTPS_VENDOR_TAMRI. For both the
        // same values are expected.
        const bool own = vendor != 0x0110;
        for (const View &view : kViews) {
            SCOPED_TRACE(view.name);
            logtest::clearCaptured();
            MIGInterpreterContext header = headerContext(0x0205, vendor, 1, 2, 3);
            PooledSample read(&pools.pools);
            ASSERT_EQ(deserialize(view, &ed, &read.sample, e.bytes, &header), 1);
            // Put as "not the other partial view", so both flags are true for the full view, which
            // takes the bootstrap and the configuration parameters together.
            const bool bootstrap = view.serialize != kConfig.serialize;
            const bool config = view.serialize != kBootstrap.serialize;
            // This mask is the one value here expected in all three views; the checks below depend
            // on the view as well as on the vendor.
            EXPECT_EQ(read.p().vendorBuiltinEndpointMask, own ? 7u : 0u);
            EXPECT_EQ(read.p().domainId, own && bootstrap ? 9 : -1);
            EXPECT_EQ(read.p().productVersion.major, own && bootstrap ? 5 : 0);
            EXPECT_EQ(read.p().serviceQosPolicy.kind, own && bootstrap ? 2 : 0);
            EXPECT_EQ(read.p().transportInfo.length, own && bootstrap ? 1u : 0u);
            EXPECT_EQ(read.p().securityVendorProtectionInfo.bitmask, own && bootstrap ? 3u : 0u);
            EXPECT_EQ(read.p().entityName.roleName != nullptr, own && config);
            EXPECT_EQ(read.p().reachabilityLeaseDuration.sec, own && config ? 5 : INT64_C(0xFFFFFFFF));
            // Silence is expected of the full view alone. The partial views also log ids that
            // belong to the other one, so an empty log would be too much to ask of them.
            if (!own && view.serialize == kFull.serialize) {
                EXPECT_EQ(logtest::allLogged(), "");
            }
        }
    }
}

/* The vendor builtin endpoint mask is settled once the whole list is read:
 * a vendor id after it decides, and a list that names no vendor (the
 * bootstrap and configuration views, read without their message header)
 * keeps it. */
TEST_F(ParticipantParameterList, TheVendorMaskIsSettledByTheVendorTheWholeListNames)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    const struct {
        const char *name;
        int vendorPid; /* -1: no PID_VENDOR_ID after the mask */
        uint32_t expected;
    } cases[] = {
        {"no vendor named", -1, 0x180u},
        {"own vendor after the mask", MIG_RTPS_VENDOR_OWN, 0x180u},
        {"another vendor after the mask", 0x0110, 0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectedList e(true);
        e.param(0x8017, e.word(0x180u));
        // High byte first whatever the list's byte order: 0x0110 goes out as 01 10. It stands
        // after the mask, so a reader that decided on the mask as it met it would keep 0x180 for
        // the other vendor too.
        if (c.vendorPid >= 0) e.param(0x0016, {(uint8_t)(c.vendorPid >> 8), (uint8_t)c.vendorPid});
        e.sentinel();
        PooledSample read(&pools.pools);
        // No message header is passed, so the vendor in the list is the only one the reader can
        // know of.
        ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), 1) << logtest::allLogged();
        EXPECT_EQ(read.p().vendorBuiltinEndpointMask, c.expected);
        if (c.vendorPid < 0) {
            PooledSample bootstrap(&pools.pools);
            ASSERT_EQ(deserialize(kBootstrap, &ed, &bootstrap.sample, e.bytes), 1) << logtest::allLogged();
            EXPECT_EQ(bootstrap.p().vendorBuiltinEndpointMask, c.expected);
        }
    }
}

TEST_F(ParticipantParameterList, MustUnderstandDecidesAboutUnknownIds)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    for (const View &view : kViews) {
        SCOPED_TRACE(view.name);
        // The second id is the first with bit 14, the must-understand bit, set. An unknown id may
        // be skipped without the bit and must fail the list with it.
        for (uint16_t id : {0x0123, 0x4123}) {
            ExpectedList e(true);
            // A known parameter follows, so the list does not end right after the unknown id.
            e.param(id, e.word(1)).param(0x0058, e.word(5)).sentinel();
            logtest::clearCaptured();
            PooledSample read(&pools.pools);
            const int32_t ok = deserialize(view, &ed, &read.sample, e.bytes);
            EXPECT_EQ(ok, id == 0x4123 ? 0 : 1) << std::hex << id;
            const bool messaged = logtest::logged("Parameter Id 0x00000123.");
            // The message names the id without the must-understand bit, hence one text for both.
            // The full view stays quiet about a skippable unknown id, while the partial views log
            // it too.
            EXPECT_EQ(messaged, id == 0x4123 || view.serialize != kFull.serialize);
        }
    }
    /* The protocol-and-vendor handler stores but never recognises: with the
     * must-understand bit the list fails. */
    ExpectedList e(true);
    e.param(0x4015, {0x02, 0x07}).sentinel();
    PooledSample read(&pools.pools);
    EXPECT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), 0);
    // The version is stored although the list is refused, so the members of a sample are not
    // untouched after a failed read.
    EXPECT_EQ(read.p().protocolVersion, 0x0207);
}

TEST_F(ParticipantParameterList, LocatorListsKeepTheirLimits)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 1, 0};
    ExpectedList e(true);
    // One locator more than each list holds: 17 against 16 for unicast, 5 against 4 for multicast.
    // The lists are filled in turn, which shows that they are counted apart.
    for (uint32_t i = 0; i < 17; ++i) {
        e.param(0x0032, e.locator(udpv4Locator(7000 + i, 10, 0, 0, (uint8_t)(i + 1))));
        e.param(0x0031, e.locator(udpv4Locator(8000 + i, 10, 0, 0, (uint8_t)(i + 1))));
    }
    for (uint32_t i = 0; i < 5; ++i) {
        e.param(0x0033, e.locator(udpv4Locator(7400, 239, 0, 0, (uint8_t)(i + 1))));
        e.param(0x0048, e.locator(udpv4Locator(7401, 239, 0, 0, (uint8_t)(i + 1))));
    }
    e.sentinel();
    PooledSample read(&pools.pools);
    // Too many locators are not an error: the surplus is dropped and the rest of the list is still
    // read.
    ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), 1);
    EXPECT_EQ(read.p().metatrafficUnicastLocators.count, 16u);
    EXPECT_EQ(read.p().defaultUnicastLocators.count, 16u);
    EXPECT_EQ(read.p().metatrafficMulticastLocators.count, 4u);
    EXPECT_EQ(read.p().defaultMulticastLocators.count, 4u);
    // Ports start at 7000, so slot 15 with 7015 holds the sixteenth locator sent. The seventeenth,
    // with 7016, was dropped and did not replace an earlier one.
    EXPECT_EQ(read.p().metatrafficUnicastLocators.locators[15].port, 7015u);
    /* One line per full list, not one per locator dropped. */
    for (const char *what : {"metatraffic unicast", "default unicast", "metatraffic multicast", "default multicast"}) {
        EXPECT_EQ(logtest::countLogged(std::string("sent a number of ") + what + " locators"), 1) << what;
    }
    // Two lines, one for each multicast list, as these are the lists with a limit of 4.
    EXPECT_EQ(logtest::countLogged("per list allowed in this version of the library (4)"), 2);
    // The list has no GUID and there is no message header, so the sender's key is zero and the
    // message can name no other host.
    EXPECT_TRUE(logtest::logged("host=0x00000000"));
}

TEST_F(ParticipantParameterList, Ipv4AddressesAndPortsFillTheMetatrafficList)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    ExpectedList e(true);
    e.param(0x000D, e.word(7410))
        .param(0x000C, {1, 0, 0, 127})
        .param(0x000C, {0, 0, 0, 0})
        .param(0x000B, {1, 0, 255, 239})
        .sentinel();
    PooledSample read(&pools.pools);
    ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), 1);
    // One, not two: the zero address added no locator.
    ASSERT_EQ(read.p().metatrafficUnicastLocators.count, 1u);
    const ORXNetioLocator &l = read.p().metatrafficUnicastLocators.locators[0];
    EXPECT_EQ(l.kind, 1);
    EXPECT_EQ(l.port, 7410u);
    // The address word was turned into network order, so 127 comes first in the last four address
    // bytes and 1 comes last.
    EXPECT_EQ(l.address[12], 127);
    EXPECT_EQ(l.address[15], 1);
    // The port is put into all sixteen slots, also those past the count. An address that arrives
    // after the port therefore finds it already in its slot.
    EXPECT_EQ(read.p().metatrafficUnicastLocators.locators[15].port, 7410u);
    EXPECT_EQ(read.p().metatrafficMulticastLocators.count, 1u);
}

TEST_F(ParticipantParameterList, BootstrapViewReadsDefaultUnicastOnlyWithAnInitialPeer)
{
    ParticipantPools pools;
    ExpectedList e(true);
    e.param(0x0031, e.locator(udpv4Locator(7411, 127, 0, 0, 1))).sentinel();
    // The writer leaves out 0x0031 without an initial peer; the reader has to mirror that and skip
    // the parameter when it arrives anyway.
    for (int32_t peer : {0, 1}) {
        DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, peer, 0};
        logtest::clearCaptured();
        PooledSample read(&pools.pools);
        ASSERT_EQ(deserialize(kBootstrap, &ed, &read.sample, e.bytes), 1);
        EXPECT_EQ(read.p().defaultUnicastLocators.count, peer ? 1u : 0u);
        // Without an initial peer the id counts as unknown to the bootstrap view: the list is
        // read, the parameter is skipped, and a line says so.
        EXPECT_EQ(logtest::logged("Parameter Id 0x00000031."), peer == 0);
    }
}

TEST_F(ParticipantParameterList, DuplicatesFailWithoutLosingBuffers)
{
    // Two buffers per pool and many reads in a row: a failure path that kept a buffer would soon
    // leave later cases without one.
    ParticipantPools pools(ParticipantLimits(), 2);
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    // Used only for its value builders; no parameter is ever added to it.
    ExpectedList probe(true);
    struct Case {
        const char *name;
        uint16_t id;
        Bytes value;
    };
    // Both 0x4014 and 0x0014 name the domain tag, with and without the must-understand bit. The
    // first tag must survive and the log must name the duplicate in either form.
    const Case cases[] = {
        {"domain tag", 0x4014, probe.string("t")},
        {"domain tag without must-understand", 0x0014, probe.string("t")},
        {"partition", 0x0029,
         [&] {
             Bytes b = probe.word(1);
             Bytes s = probe.string("p");
             b.insert(b.end(), s.begin(), s.end());
             return b;
         }()},
        {"name", 0x0062, probe.string("n")},
        {"property list", 0x0059,
         [&] {
             Bytes b = probe.word(1);
             for (const char *text : {"k", "v"}) {
                 Bytes n = probe.string(text);
                 pad4(b);
                 b.insert(b.end(), n.begin(), n.end());
             }
             return b;
         }()},
        {"user data", 0x002C, probe.words(1, 0x11)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The single copy proves that the value itself is readable, so the failure with two can
        // only come from the repetition.
        for (int copies : {1, 2}) {
            ExpectedList e(true);
            for (int i = 0; i < copies; ++i) e.param(c.id, c.value);
            e.sentinel();
            logtest::clearCaptured();
            {
                // Lives in a block of its own, so its buffers are back in the pools before the
                // next list is read.
                PooledSample read(&pools.pools);
                EXPECT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), copies == 1 ? 1 : 0);
                if (c.id == 0x0014 || c.id == 0x4014) {
                    ASSERT_NE(read.p().domainTag, nullptr);
                    // The list with two tags is refused, but the first tag stays in the sample and
                    // the duplicate does not take its place.
                    EXPECT_STREQ(read.p().domainTag, "t");
                    EXPECT_EQ(logtest::logged("more than one occurrence of parameter domain tag"), copies == 2);
                }
            }
        }
    }
    /* Every buffer went back: the pools still lend their two buffers. */
    void *a = VRAKFastBufferPool_getBuffer(pools.pools.domainTagPool);
    // Both buffers are held at the same time; with one lost, this second request would give null.
    void *b = VRAKFastBufferPool_getBuffer(pools.pools.domainTagPool);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    VRAKFastBufferPool_returnBuffer(pools.pools.domainTagPool, a);
    VRAKFastBufferPool_returnBuffer(pools.pools.domainTagPool, b);
}

TEST_F(ParticipantParameterList, ReadingIntoAUsedSampleGivesItsBuffersBack)
{
    /* One buffer per pool: a read that kept an earlier read's buffers
     * would find its pools empty. */
    ParticipantPools pools(ParticipantLimits(), 1);
    ASSERT_TRUE(pools.ok);
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    ExpectedList e(true);
    Bytes partition = e.word(1);
    const Bytes name = e.string("p");
    partition.insert(partition.end(), name.begin(), name.end());
    Bytes properties = e.word(1);
    for (const char *text : {"k", "v"}) {
        const Bytes n = e.string(text);
        pad4(properties);
        properties.insert(properties.end(), n.begin(), n.end());
    }
    // A token is a class id string and two counts, here both zero. The class id has 19 characters,
    // so length word, text and NUL make 24 bytes and no padding is added; the two zero words bring
    // the value to 32.
    Bytes token = e.string("DDS:Auth:PKI-DH:1.0");
    pad4(token);
    const Bytes empty = e.words(0, 0);
    token.insert(token.end(), empty.begin(), empty.end());
    // The own vendor id is in the list because no message header is passed, so the vendor
    // parameter 0x800A is known to be ours. The identity token is needed too: without one the
    // reader drops the permissions token that follows.
    e.param(0x0016, {0x01, 0xC5})
        .param(0x002C, e.words(1, 0x11))
        .param(0x0059, properties)
        .param(0x0029, partition)
        .param(0x0062, e.string("name"))
        .param(0x800A, e.string("role"))
        .param(0x4014, e.string("tag"))
        .param(0x1001, token)
        .param(0x1002, token)
        .sentinel();
    {
        PooledSample read(&pools.pools);
        // The same sample is read three times. The second read can succeed only if the buffers of
        // the first went back to their pools before new ones were asked for.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), 1);
            ASSERT_NE(read.p().userData.buffer, nullptr);
            ASSERT_EQ(read.p().property.value.length, 1u);
            EXPECT_STREQ(read.p().entityName.roleName, "role");
            EXPECT_STREQ(read.p().securityTokens.permissionsToken.classId, "DDS:Auth:PKI-DH:1.0");
        }
    }
    /* And every buffer is back once the sample goes. */
    for (VRAKFastBufferPool *pool : {pools.pools.userDataPool, pools.pools.propertyPool, pools.pools.partitionPool,
                                     pools.pools.participantNamePool, pools.pools.domainTagPool,
                                     pools.pools.identityTokenPool, pools.pools.permissionsTokenPool}) {
        VRAKFastBufferPoolInfo info{};
        VRAKFastBufferPool_getInfo(pool, &info);
        // Counted after the block above has ended, when the sample has returned its parameter with
        // the buffers of the last read attached.
        EXPECT_EQ(info.buffersInUse, 0);
    }
}

/* A crafted full-view list and what reading it must give: refused, or a
 * record that a write-back carries whole (read, written and read again:
 * equal, and written again: the same bytes). */
struct CraftedParticipantList {
    // The list is made by build without its sentinel, which the test appends. A null check means
    // that the row has no expectation beyond the round trip.
    const char *name;
    std::function<void(ExpectedList &)> build;
    bool refused;
    std::function<void(const PRESParticipantParameter &)> check;
};

TEST_F(ParticipantParameterList, CraftedListsAreRefusedOrSurviveAWriteBack)
{
    ParticipantPools pools;
    ASSERT_TRUE(pools.ok);
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    const auto token = [](ExpectedList &e) {
        Bytes b = e.string("DDS:Access:Permissions:1.0");
        pad4(b);
        const Bytes empty = e.words(0, 0);
        b.insert(b.end(), empty.begin(), empty.end());
        return b;
    };
    const std::vector<CraftedParticipantList> rows = {
        {"two participant GUIDs",
         [](ExpectedList &e) {
             // Two different GUIDs for one participant are refused; neither the first nor the last
             // wins.
             e.param(0x0050, ExpectedList::guid(kKey));
             e.param(0x0050, ExpectedList::guid({9, 9, 9, 0x1C1}));
         },
         true, nullptr},
        {"no builtin endpoint QoS", [](ExpectedList &e) { e.param(0x0050, ExpectedList::guid(kKey)); }, false, nullptr},
        {"builtin endpoint QoS with the received bit",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // Bit 31 is already set on the wire. Setting it again changes nothing, so the value
             // is read as it was sent.
             e.param(0x0077, e.word(0x80000001u));
         },
         false, [](const PRESParticipantParameter &p) { EXPECT_EQ(p.builtinEndpointQos, 0x80000001u); }},
        {"a permissions token without an identity token",
         [&](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // The token is well formed, so it is the absence of an identity token that makes the
             // reader drop it. The rest of the list is still accepted.
             e.param(0x1002, token(e));
         },
         false,
         [](const PRESParticipantParameter &p) { EXPECT_EQ(p.securityTokens.permissionsToken.classId, nullptr); }},
        {"algorithms without an identity token",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // Four words for 0x1010 and two for 0x1011, all 1. With no identity token they are
             // dropped, and the algorithm record is expected to be zero, not 1 and not the
             // defaults.
             Bytes masks = e.words(1, 1);
             const Bytes more = e.words(1, 1);
             masks.insert(masks.end(), more.begin(), more.end());
             e.param(0x1010, masks);
             e.param(0x1011, e.words(1, 1));
         },
         false,
         [](const PRESParticipantParameter &p) {
             const PRESParticipantSecurityAlgorithmInfo zero{};
             EXPECT_EQ(std::memcmp(&p.securityAlgorithmInfo, &zero, sizeof zero), 0);
         }},
        {"our vendor id after our vendor's ids",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // These vendor parameters come before the vendor id that makes them ours, and the
             // message header names another vendor. They are kept only if the reader settles the
             // vendor for the list as a whole.
             e.param(0x8016, e.words(5, 0));
             e.param(0x8000, {5, 6, 7, 8});
             e.param(0x0016, {0x01, 0xC5});
         },
         false,
         [](const PRESParticipantParameter &p) {
             EXPECT_EQ(p.reachabilityLeaseDuration.sec, 5);
             EXPECT_EQ(p.productVersion.major, 5);
         }},
        {"a protocol version of another major version",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // Major version 9 is refused. A later minor version is no reason for that: 0x0207 is
             // stored elsewhere in these tests, where the must-understand bit is what fails the
             // list.
             e.param(0x0015, {0x09, 0x09});
         },
         true, nullptr},
        {"a property count beyond the parameter",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // The count promises ten properties, but the value ends right after the count.
             e.param(0x0059, e.word(10));
         },
         true, nullptr},
        {"a property string beyond the parameter",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // The length 0xFFFFFFFF cannot fit, and rounding it up to four in 32 bits would wrap
             // to 0. A bounds check made after such rounding would let it pass.
             e.param(0x0059, e.words(1, 0xFFFFFFFFu));
         },
         true, nullptr},
        {"more properties than any participant has",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             // Each string takes 8 bytes padded, so the value is 4 + 257 * 16 = 4116 bytes and
             // lies wholly inside the parameter. The refusal comes from the count, not from a
             // short value.
             Bytes list = e.word(257);
             for (int i = 0; i < 257; ++i) {
                 for (int j = 0; j < 2; ++j) {
                     Bytes text = e.string("p");
                     pad4(text);
                     list.insert(list.end(), text.begin(), text.end());
                 }
             }
             e.param(0x0059, list);
         },
         true, nullptr},
        {"a locator of a kind no transport has",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             ORXNetioLocator unknown = udpv4Locator(7000, 10, 0, 0, 1);
             // A locator of an unknown kind is skipped and takes no slot, so the next one lands in
             // slot 0 and the count is 1.
             unknown.kind = 77;
             e.param(0x0032, e.locator(unknown));
             e.param(0x0032, e.locator(udpv4Locator(7001, 10, 0, 0, 2)));
         },
         false,
         [](const PRESParticipantParameter &p) {
             EXPECT_EQ(p.metatrafficUnicastLocators.count, 1u);
             EXPECT_EQ(p.metatrafficUnicastLocators.locators[0].port, 7001u);
         }},
        {"another vendor's id after ids of ours",
         [](ExpectedList &e) {
             e.param(0x0050, ExpectedList::guid(kKey));
             e.param(0x8000, {5, 6, 7, 8});
             // The first vendor id in the list wins. The second one names us, but it neither
             // replaces the first nor brings back the product version, and unlike a repeated GUID
             // it does not fail the list.
             e.param(0x0016, {0x01, 0x10});
             e.param(0x0016, {0x01, 0xC5});
         },
         false,
         [](const PRESParticipantParameter &p) {
             EXPECT_EQ(p.vendorId, 0x0110);
             EXPECT_EQ(p.productVersion.major, 0);
         }},
    };
    /* The header names another vendor: the list's own vendor id overrides
     * it, for every parameter wherever it stands. */
    MIGInterpreterContext header = headerContext(0x0205, 0x0110, 1, 2, 3);
    for (const CraftedParticipantList &row : rows) {
        SCOPED_TRACE(row.name);
        ExpectedList e(true);
        row.build(e);
        e.sentinel();
        PooledSample read(&pools.pools);
        const int32_t got = deserialize(kFull, &ed, &read.sample, e.bytes, &header);
        EXPECT_EQ(got, row.refused ? 0 : 1);
        if (got != 1 || row.refused) {
            continue;
        }
        // A std::function made from nullptr is empty, and calling it would throw.
        if (row.check) {
            row.check(read.p());
        }
        int32_t ok = 0;
        // What is written here is the accepted record and not the crafted bytes, so dropped
        // parameters are gone. From this point on a further round must change nothing: the second
        // sample compares equal and its bytes are the same.
        const Bytes once = serialize(kFull, &ed, &read.sample, true, &ok);
        ASSERT_EQ(ok, 1);
        PooledSample again(&pools.pools);
        ASSERT_EQ(deserialize(kFull, &ed, &again.sample, once, &header), 1);
        EXPECT_EQ(DISCBuiltinTopicParticipantDataPluginSupport_compare(&read.sample, &again.sample), 0);
        EXPECT_EQ(hexWords(serialize(kFull, &ed, &again.sample, true)), hexWords(once));
    }
}

/* The property count a participant may announce at all is the pools'
 * ceiling: above it the announcement is refused with one line, up to it
 * the list keeps its first entries. */
TEST_F(ParticipantParameterList, ThePropertyCeilingIsThePools)
{
    ParticipantPools pools;
    ASSERT_TRUE(pools.ok);
    // One above the four properties a list of these pools keeps, so the two limits can be told
    // apart: 5 announced properties are accepted and cut to what fits, 6 are refused.
    pools.pools.propertyListCountLimit = 5;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    for (uint32_t count : {5u, 6u}) {
        SCOPED_TRACE(count);
        ExpectedList e(true);
        e.param(0x0050, ExpectedList::guid(kKey));
        Bytes list = e.word(count);
        // Two strings per property, a name and a value, hence 2 * count.
        for (uint32_t i = 0; i < 2 * count; ++i) {
            Bytes text = e.string("p");
            pad4(text);
            list.insert(list.end(), text.begin(), text.end());
        }
        e.param(0x0059, list).sentinel();
        logtest::clearCaptured();
        PooledSample read(&pools.pools);
        EXPECT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), count <= 5 ? 1 : 0);
        EXPECT_EQ(logtest::countLogged("Property list of 6 properties"), count <= 5 ? 0 : 1) << logtest::allLogged();
    }
}

TEST_F(ParticipantParameterList, AnUnreadableTokenFailsOnlyWhenAuthenticationIsRequired)
{
    ParticipantPools pools;
    // The parameter value is only eight bytes, while the class id in it claims 200. A known
    // parameter follows, which the reader still has to get past when it tolerates the bad token.
    ExpectedList e(true);
    /* A class id whose length runs past the parameter. */
    e.param(0x1001, e.words(200, 0x41414141)).param(0x0058, e.word(1)).sentinel();
    for (int32_t required : {0, 1}) {
        SCOPED_TRACE(required);
        DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, required};
        for (const View &view : {kBootstrap, kFull}) {
            logtest::clearCaptured();
            PooledSample read(&pools.pools);
            EXPECT_EQ(deserialize(view, &ed, &read.sample, e.bytes), required ? 0 : 1);
            // Expected in both cases: a token that cannot be read must leave no half-filled class
            // id behind, whether the list is refused or not.
            EXPECT_EQ(read.p().securityTokens.identityToken.classId, nullptr);
            EXPECT_EQ(logtest::logged("Treating remote participant as unsecure."), required == 0);
        }
    }
}

TEST_F(ParticipantParameterList, AnIdentityTokenBringsTheAlgorithmDefaults)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    LocalSample local;
    char classId[] = "DDS:Auth:PKI-DH:1.0";
    local.p().securityTokens.identityToken.classId = classId;
    local.p().domainId = 0;
    // Equal to the algorithm defaults, and that is the point: with an identity token present the
    // writer leaves out 0x1010, 0x1011 and 0x1012, and the reader puts the same ten words back.
    // Changing one word would make the writer send it.
    const uint32_t defaults[10] = {7, 4, 5, 4, 3, 2, 3, 2, 2, 2};
    std::memcpy(local.p().securityAlgorithmInfo.value, defaults, sizeof defaults);
    const Bytes bytes = serialize(kBootstrap, &ed, &local.sample, true);
    const std::vector<uint16_t> ids = idsOf(bytes);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x1001), 1);
    for (uint16_t id : {0x1002, 0x1010, 0x1011, 0x1012}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << std::hex << id;
    }
    PooledSample read(&pools.pools);
    ASSERT_EQ(deserialize(kBootstrap, &ed, &read.sample, bytes), 1);
    EXPECT_STREQ(read.p().securityTokens.identityToken.classId, classId);
    EXPECT_EQ(std::memcmp(read.p().securityAlgorithmInfo.value, defaults, sizeof defaults), 0);
}

TEST_F(ParticipantParameterList, EncapsulationAndSmallStreams)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    RichSample rich;
    /* A stream too small for the whole list fails every view. */
    for (const View &view : kViews) {
        // Starts at 1, so the check below sees a 0 that the writer really returned.
        int32_t ok = 1;
        (void)serialize(view, &ed, &rich.local.sample, true, &ok, 60);
        EXPECT_EQ(ok, 0) << view.name;
    }
    /* Only PL_CDR ids are read. */
    PooledSample read(&pools.pools);
    // The id 0x0001 is plain little-endian CDR, not a parameter list. The bytes after the header
    // form a sentinel, so it is the encapsulation id that gets them refused.
    EXPECT_EQ(deserialize(kFull, &ed, &read.sample, Bytes{0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}), 0);
    EXPECT_TRUE(logtest::logged("common data"));
    // Two bytes end in the middle of the encapsulation header.
    EXPECT_EQ(deserialize(kFull, &ed, &read.sample, Bytes{0x00, 0x03}), 0);
    // A header and a sentinel are a complete list. No parameter is mandatory, since each has a
    // default.
    EXPECT_EQ(deserialize(kFull, &ed, &read.sample, Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}), 1);
}

TEST_F(ParticipantParameterList, UserDataFromSixtyFourKibibytesTakesTheExtendedHeader)
{
    ParticipantLimits limits;
    limits.userData = 70000;
    ParticipantPools pools(limits);
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    // The two lengths lie on either side of the 16-bit limit. 65528 bytes and their length word
    // make 65532, which fits. 65529 make 65533, padded to 65536, which no longer fits and needs
    // the extended header 0x3F01 with its 32-bit length.
    for (uint32_t length : {65528u, 65529u}) {
        SCOPED_TRACE(length);
        LocalSample local;
        std::vector<uint8_t> data(length, 0x5A);
        local.p().userData = {length, length, data.data()};
        const Bytes bytes = serialize(kConfig, &ed, &local.sample, true, nullptr, 70000);
        // The walk knows nothing of extended headers: it steps by the short length and then takes
        // value bytes for ids. That is enough here, where only 0x3F01 and 0x002C are counted.
        const std::vector<uint16_t> ids = idsOf(bytes);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x3F01), length == 65529u ? 1 : 0);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x002C), length == 65529u ? 0 : 1);
        PooledSample read(&pools.pools);
        ASSERT_EQ(deserialize(kConfig, &ed, &read.sample, bytes), 1);
        EXPECT_EQ(read.p().userData.length, length);
    }
}

/* Random samples with every limit filled never exceed the bounds. */
TEST_F(ParticipantParameterList, MaximumSizesBoundRandomSamplesWithEveryLimitFilled)
{
    // A fixed seed repeats the same samples on each run, so a failing round number can be looked
    // at again.
    std::mt19937 random(1234);
    auto pick = [&random](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    ParticipantLimits limits;
    limits.partitions = 6;
    limits.partitionLength = 200;
    limits.properties = 5;
    limits.propertyString = 300;
    limits.userData = 300;
    limits.transportInfos = 5;
    for (int round = 0; round < 200; ++round) {
        LocalSample local;
        PRESParticipantParameter &p = local.p();
        local.sample.key = {pick(1, 100), 2, 3, 0x1C1};
        p.domainId = (int32_t)pick(0, 200);
        std::string tag(pick(1, 255), 't');
        p.domainTag = tag.data();
        std::string name(pick(1, 255), 'n');
        std::string role(pick(1, 255), 'r');
        p.entityName = {name.data(), role.data()};
        // Only the counts are raised to their limits. A locator takes 24 bytes whatever it holds,
        // so the addresses can stay at their defaults.
        p.metatrafficUnicastLocators.count = 16;
        p.metatrafficMulticastLocators.count = 4;
        p.defaultUnicastLocators.count = 16;
        p.defaultMulticastLocators.count = 4;
        /* Partitions: at most P names, their text (NUL counted) at most L. */
        std::string partition;
        const uint32_t names = pick(1, (uint32_t)limits.partitions);
        for (uint32_t i = 0; i < names; ++i) {
            // What is left of the limit once the NUL, the text so far and the comma for this name
            // are taken off. For the first name that is 200 - 1 = 199.
            const size_t room = (size_t)limits.partitionLength - 1 - partition.size() - (i > 0 ? 1 : 0);
            if (room < (names - i) * 2) break;
            if (i > 0) partition += ',';
            // Each name gets at most an equal share of the room left. With three names and the
            // longest draws this is 66, then 132 / 2 = 66, then 65: with two commas 199
            // characters, and 200 with the NUL.
            partition += std::string(pick(1, (uint32_t)(room / (names - i))), 'p');
        }
        p.partition = {(uint32_t)partition.size() + 1, (uint32_t)partition.size() + 1, partition.data()};
        std::vector<uint8_t> userData(pick(1, (uint32_t)limits.userData), 0x55);
        p.userData = {(uint32_t)userData.size(), (uint32_t)userData.size(), userData.data()};
        std::vector<PRESTransportInfo> transports(pick(1, (uint32_t)limits.transportInfos), PRESTransportInfo{1, 9000});
        p.transportInfo = {(uint32_t)transports.size(), (uint32_t)transports.size(), transports.data()};
        std::vector<std::string> texts;
        std::vector<PRESProperty> properties;
        uint32_t used = 0;
        const uint32_t count = pick(1, (uint32_t)limits.properties);
        texts.reserve(2 * count);
        for (uint32_t i = 0; i < count; ++i) {
            // An equal share of the string budget for each property still to come. With five
            // properties the first share is 300 / 5 = 60, so name and value get at most 29
            // characters each, and 29 + 29 + 2 NULs use it up exactly.
            const uint32_t budget = ((uint32_t)limits.propertyString - used) / (count - i);
            if (budget < 4) break;
            const uint32_t n = pick(1, budget / 2 - 1);
            const uint32_t v = pick(1, budget / 2 - 1);
            texts.emplace_back(n, 'k');
            texts.emplace_back(v, 'v');
            used += n + v + 2;
        }
        // The pointers are taken once all texts are in place. A growing vector would move its
        // strings, and a short string keeps its characters inside the object, so earlier pointers
        // would dangle.
        for (size_t i = 0; i < texts.size(); i += 2) properties.push_back({texts[i].data(), texts[i + 1].data(), 1});
        p.property.value = {(uint32_t)properties.size(), (uint32_t)properties.size(), properties.data(), 0, 0, nullptr};
        p.serviceQosPolicy.kind = 2;
        p.securityProtectionInfo = {1, 2};
        p.securityVendorProtectionInfo = {3, 4};
        // From 8 upwards no mask can equal a default, the largest of which is 7. None of the
        // algorithm parameters is then left out, which keeps the samples as large as they can be.
        for (uint32_t &mask : p.securityAlgorithmInfo.value) mask = pick(8, 1000);
        char classId[] = "DDS:Auth:PKI-DH:1.0";
        char permissionsClassId[] = "DDS:Access:Permissions:1.0";
        p.securityTokens.identityToken.classId = classId;
        p.securityTokens.permissionsToken.classId = permissionsClassId;
        // The limits are the exact sizes of these tokens, so the bound has no slack in them that
        // could hide a shortfall elsewhere.
        limits.identityToken = DISCBuiltinDataHolder_getSerializedSize(&p.securityTokens.identityToken);
        limits.permissionsToken = DISCBuiltinDataHolder_getSerializedSize(&p.securityTokens.permissionsToken);
        // Carries only numbers. No pool in it is created, so nothing has to be finalized, and it
        // can serve writing and size bounds but no reading.
        DISCBuiltinTopicParticipantDataPool bounds{};
        bounds.maximumPartitions = limits.partitions;
        bounds.partitionMaximumLength = limits.partitionLength;
        bounds.propertyListMaximumLength = limits.properties;
        bounds.propertyStringMaximumLength = limits.propertyString;
        bounds.propertyListMaximumSerializedLength = 16 * limits.properties + limits.propertyString + 4;
        bounds.userDataMaximumLength = limits.userData;
        bounds.transportInfoListMaximumLength = limits.transportInfos;
        bounds.identityTokenLength = limits.identityToken;
        bounds.permissionsTokenLength = limits.permissionsToken;
        // The initial peer matters to the bootstrap view, which writes the 16 default unicast
        // locators only when there is one. Its bound has to follow.
        for (int32_t peer : {0, 1}) {
            DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &bounds, nullptr, peer, 0};
            using MaxFn = uint32_t (*)(void *, int32_t, uint16_t, uint32_t);
            const std::pair<View, MaxFn> views[] = {
                {kBootstrap, DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleMaxSize},
                {kConfig, DISCBuiltinTopicParticipantConfigDataPlugin_getSerializedSampleMaxSize},
                {kFull, DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleMaxSize}};
            for (const auto &[view, maxSize] : views) {
                int32_t ok = 0;
                // The byte order alternates from round to round; the bound has to hold for both.
                const Bytes bytes = serialize(view, &ed, &local.sample, round % 2 == 0, &ok, 20000);
                ASSERT_EQ(ok, 1) << view.name << " round " << round;
                EXPECT_LE(bytes.size(), maxSize(&ed, 1, 0, 0)) << view.name << " round " << round;
            }
        }
    }
}

} // namespace

namespace {

/* The DATA(p) of an Eclipse Cyclone DDS participant: its header gives the
 * defaults, its parameter list the rest; its vendor parameters are skipped. */
TEST_F(ParticipantParameterList, ACycloneParticipantAnnouncementDecodes)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    const uint8_t *m = kCycloneDataP;
    auto be32 = [m](size_t at) {
        return (uint32_t)m[at] << 24 | (uint32_t)m[at + 1] << 16 | m[at + 2] << 8 | m[at + 3];
    };
    // In an RTPS header the version stands at bytes 4 and 5, the vendor id at 6 and 7, and the
    // three words of the GUID prefix at 8, 12 and 16, after the four letters of the magic.
    MIGInterpreterContext header =
        headerContext((uint16_t)(m[4] << 8 | m[5]), (uint16_t)(m[6] << 8 | m[7]), be32(8), be32(12), be32(16));
    /* RTPS header (20), INFO_TS (12), DATA header and body to the payload (24). */
    const Bytes payload(m + 56, m + sizeof kCycloneDataP);
    PooledSample read(&pools.pools);
    ASSERT_EQ(deserialize(kFull, &ed, &read.sample, payload, &header), 1);
    const PRESParticipantParameter &p = read.p();
    EXPECT_EQ(read.sample.key.hostId, 0x0110317Eu);
    EXPECT_EQ(read.sample.key.instanceId, 0x36B7FDFDu);
    EXPECT_EQ(read.sample.key.objectId, 0x1C1u);
    EXPECT_EQ(p.vendorId, 0x0110);
    EXPECT_EQ(p.protocolVersion, 0x0201);
    EXPECT_EQ(p.leaseDuration.sec, 10);
    EXPECT_EQ(p.builtinEndpointMask, 0xFC3Fu);
    EXPECT_EQ(p.domainId, 0);
    ASSERT_EQ(p.defaultUnicastLocators.count, 1u);
    EXPECT_EQ(p.defaultUnicastLocators.locators[0].port, 7413u);
    EXPECT_EQ(p.defaultUnicastLocators.locators[0].address[12], 127);
    ASSERT_EQ(p.metatrafficUnicastLocators.count, 1u);
    EXPECT_EQ(p.metatrafficUnicastLocators.locators[0].port, 7412u);
    EXPECT_EQ(p.metatrafficMulticastLocators.count, 0u);
    // The user data has no NUL, so the string is built with its length.
    EXPECT_EQ(std::string((const char *)p.userData.buffer, p.userData.length), "DDSPerf:1:17531:vm");
    EXPECT_EQ(p.property.value.length, 3u);
    // Zero because the participant is of another vendor, 0x0110.
    EXPECT_EQ(p.vendorBuiltinEndpointMask, 0u);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(ParticipantParameterList, KeyHashOfASerializedSample)
{
    ParticipantPools pools;
    RichSample rich;
    // The reference hash comes from the sample in memory; the hashes found in serialized bytes are
    // held against it.
    MIGRtpsKeyHash expected{};
    ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(nullptr, &expected, &rich.local.sample, 0),
              1);
    const MIGRtpsGuid prefix = kKey;
    PRESProperty item = {const_cast<char *>("DiscBERDO"), const_cast<char *>("1"), 0};
    PRESTypePluginAttributeList attributes = {1u, &item};
    PRESRtpsContext *context = DISCBuiltin_createRtpsContext(&prefix, &attributes);
    // Without a context the list contains the GUID. With this one, made for the sample's own
    // prefix and with the omission on, it does not, and the header has to provide the key.
    for (PRESRtpsContext *c : {static_cast<PRESRtpsContext *>(nullptr), context}) {
        DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, c, 0, 0};
        for (bool le : {true, false}) {
            const Bytes bytes = serialize(kFull, &ed, &rich.local.sample, le);
            MIGInterpreterContext header =
                headerContext(0x0205, MIG_RTPS_VENDOR_OWN, kKey.hostId, kKey.appId, kKey.instanceId);
            for (MIGInterpreterContext *h : {static_cast<MIGInterpreterContext *>(nullptr), &header}) {
                StreamOver in(bytes, true);
                in.stream.callerContext = h;
                MIGRtpsKeyHash hash{};
                logtest::clearCaptured();
                const int32_t ok = DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(
                    &ed, &in.stream, &hash, 1, nullptr);
                /* Left out and no header: nothing to form the key from. */
                if (c != nullptr && h == nullptr) {
                    EXPECT_EQ(ok, 0);
                    EXPECT_TRUE(logtest::logged("Participant guid is UNKNOWN, which is unexpected."));
                    continue;
                }
                ASSERT_EQ(ok, 1);
                EXPECT_EQ(hash.length, 16u);
                EXPECT_EQ(std::memcmp(hash.value, expected.value, 16), 0);
                // The search leaves the stream where it was, so the same sample can still be read
                // from it afterwards.
                EXPECT_EQ(in.offset(), 0u);
            }
        }
    }
    DISCBuiltin_deleteRtpsContext(context);
    /* A GUID parameter too short to hold one fails. */
    ExpectedList e(true);
    // Four bytes where a GUID needs sixteen.
    e.param(0x0050, e.word(1)).sentinel();
    StreamOver in(e.bytes, true);
    MIGRtpsKeyHash hash{};
    EXPECT_EQ(
        DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(nullptr, &in.stream, &hash, 1, nullptr),
        0);
    EXPECT_TRUE(logtest::logged("Participant guid."));
}

/* The key hash of a serialized sample names the participant that reading
 * the same list yields: the search takes ids as the list reader does (a
 * vendor id is not the standard one with the same low bits, 0x8001 is no
 * sentinel, the must-understand bit takes no part, an extended header names
 * the id that follows it). */
TEST_F(ParticipantParameterList, KeyHashFindsTheGuidTheListReaderReads)
{
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    // A decoy. It differs from kKey in all three prefix words, so picking up the wrong parameter
    // cannot go unnoticed.
    const MIGRtpsGuid other = {0x11111111u, 0x22222222u, 0x33333333u, 0x000001C1u};
    const Bytes key = ExpectedList::guid(kKey);
    const Bytes otherKey = ExpectedList::guid(other);
    auto extended = [](ExpectedList &e, uint16_t idWord, uint32_t id, const Bytes &value) {
        appendExtendedParameter(e.bytes, idWord, id, value, e.le);
    };
    struct Case {
        const char *name;
        std::function<void(ExpectedList &)> build;
    };
    const Case cases[] = {
        {"a vendor id with the GUID's low bits comes first",
         [&](ExpectedList &e) { e.param(0x8050, otherKey).param(0x0050, key); }},
        {"a vendor id with the sentinel's low bits comes first",
         [&](ExpectedList &e) { e.param(0x8001, e.word(7)).param(0x0050, key); }},
        {"the GUID carries the must-understand bit", [&](ExpectedList &e) { e.param(0x4050, key); }},
        {"an extended parameter comes first",
         [&](ExpectedList &e) {
             // The extended header names the user data, whose value is a length of 4 and four
             // bytes. The search has to step over all of it, by the 32-bit length, to reach the
             // GUID.
             extended(e, 0x3F01, 0x002C, e.words(4, 0x01020304u));
             e.param(0x0050, key);
         }},
        {"the GUID itself is extended", [&](ExpectedList &e) { extended(e, 0x7F01, 0x0050, key); }},
        {"the GUID is extended with a short length under eight",
         [&](ExpectedList &e) {
             /* The reader takes the eight bytes after the short header as
              * the extended id and length whatever the short length says. */
             append16(e.bytes, 0x3F01, e.le);
             // A short length of 0, although eight bytes of extended id and length follow. A
             // search that stepped by this length would take those bytes for the next parameter.
             append16(e.bytes, 0, e.le);
             append32(e.bytes, 0x0050, e.le);
             append32(e.bytes, 16, e.le);
             e.bytes.insert(e.bytes.end(), key.begin(), key.end());
         }},
    };
    for (const Case &c : cases) {
        for (bool le : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (le ? " (LE)" : " (BE)"));
            ExpectedList e(le);
            c.build(e);
            e.sentinel();
            PooledSample read(&pools.pools);
            ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes), 1) << logtest::allLogged();
            EXPECT_EQ(std::memcmp(&read.sample.key, &kKey, sizeof kKey), 0);
            // Taken from the sample the list reader produced, so reader and search are held
            // against each other and not only against a constant.
            MIGRtpsKeyHash expected{};
            ASSERT_EQ(
                DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(nullptr, &expected, &read.sample, 0), 1);
            StreamOver in(e.bytes, true);
            MIGRtpsKeyHash hash{};
            ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(&ed, &in.stream, &hash, 1,
                                                                                            nullptr),
                      1)
                << logtest::allLogged();
            EXPECT_EQ(std::memcmp(hash.value, expected.value, 16), 0);
        }
    }
    /* An extended sentinel ends the list: a GUID after it is not read, and
     * the key hash names the key the header gave. */
    MIGInterpreterContext header = headerContext(0x0205, 0x0110, 0xA, 0xB, 0xC);
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "extended sentinel (LE)" : "extended sentinel (BE)");
        ExpectedList e(le);
        // An empty extended parameter whose id is the sentinel's. The GUID after it is the decoy,
        // so reading on would show as another host id.
        extended(e, 0x3F01, 0x0001, {});
        e.param(0x0050, otherKey).sentinel();
        PooledSample read(&pools.pools);
        ASSERT_EQ(deserialize(kFull, &ed, &read.sample, e.bytes, &header), 1);
        EXPECT_EQ(read.sample.key.hostId, 0xAu);
        MIGRtpsKeyHash expected{};
        ASSERT_EQ(DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(nullptr, &expected, &read.sample, 0),
                  1);
        StreamOver in(e.bytes, true);
        // The search needs the header here, because the list ends before any GUID.
        in.stream.callerContext = &header;
        MIGRtpsKeyHash hash{};
        ASSERT_EQ(
            DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(&ed, &in.stream, &hash, 1, nullptr),
            1);
        EXPECT_EQ(std::memcmp(hash.value, expected.value, 16), 0);
    }
}

/* The message as one outbound frame of a capture file written by the
 * capture module; the file's path, empty on failure. */
std::string writeCapture(Bytes &message)
{
    // A writable array, since mkdtemp replaces the six X characters in place.
    char directory[] = "/tmp/participant_capture_XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        return "";
    }
    const std::string prefix = std::string(directory) + "/datap";
    FILE *file = nullptr;
    if (!ORXNetioCapPcapFormatter_initializeFile(&file, prefix.c_str())) {
        return "";
    }
    // Points into the message without copying it, so the message has to stay alive and unchanged
    // until the frame has been formed.
    VRAKBuffer buffer = {(int32_t)message.size(), reinterpret_cast<char *>(message.data())};
    const ORXNetioCapGatherList gather = {1, &buffer};
    ZEPH_Transport_CaptureInfo info{};
    info.transport_classid = 1;
    info.source_address.network_ordered_value[12] = 127;
    info.source_address.network_ordered_value[15] = 1;
    info.destination_address.network_ordered_value[12] = 127;
    info.destination_address.network_ordered_value[15] = 1;
    info.source_port = 7410;
    info.destination_port = 7410;
    std::vector<char> frame((size_t)ORXNetioCapPcapFormatter_getFrameSizeEstimate(&gather, nullptr, nullptr), 0);
    const int64_t sequenceNumber = 1;
    // The first eight bytes of the frame hold its sequence number and are filled in before the
    // formatter is called.
    std::memcpy(frame.data(), &sequenceNumber, sizeof sequenceNumber);
    const ORXNtpTime time = {1700000000, 0};
    const uint32_t prefixWords[3] = {kKey.hostId, kKey.appId, kKey.instanceId};
    // The frame goes to the file only if it could be formed, because && stops at the first
    // failure. The file is closed in either case.
    const bool ok =
        ORXNetioCapPcapFormatter_getRtpsFrame(frame.data(), (int32_t)frame.size(), &gather, nullptr, nullptr, &time,
                                              &info, prefixWords, 0, ORX_NETIO_CAP_FRAME_KIND_OUTBOUND) &&
        ORXNetioCapPcapFormatter_writeRtpsFrame(frame.data(), file);
    ORXNetioCapPcapFormatter_closeFile(file);
    return ok ? prefix + ".pcap" : "";
}

/* A DATA(p) of ours in a capture file written by the capture module:
 * tshark's RTPS dissector names every parameter and finds nothing
 * malformed. */
TEST_F(ParticipantParameterList, TsharkDissectsTheFullView)
{
    if (!pcaptest::haveTshark()) {
        GTEST_SKIP() << "tshark not installed";
    }
    ParticipantPools pools;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &pools.pools, nullptr, 0, 0};
    RichSample rich;
    const Bytes payload = serialize(kFull, &ed, &rich.local.sample, true);
    // The RTPS header by hand: the magic, version 2.5 and vendor 01 C5, the same version and
    // vendor as RichSample. The GUID prefix follows in big-endian words.
    Bytes message = {'R', 'T', 'P', 'S', 2, 5, 0x01, 0xC5};
    for (uint32_t word : {kKey.hostId, kKey.appId, kKey.instanceId}) append32(message, word, false);
    // A DATA submessage with flags 0x05: little-endian, and with serialized data.
    message.push_back(0x15);
    message.push_back(0x05);
    // The 20 bytes are what follows this length before the payload: two of flags, two of offset,
    // two entity ids of four bytes each and a sequence number of eight.
    append16(message, (uint16_t)(20 + payload.size()), true);
    append16(message, 0, true);
    // Octets from here to the inline QoS or the payload: 4 + 4 + 8 = 16.
    append16(message, 16, true);
    // The entity ids of the standard participant announcement reader and writer, by which the
    // dissector recognises a participant's data. They are written big-endian although the
    // submessage is little-endian.
    append32(message, 0x000100C7u, false);
    append32(message, 0x000100C2u, false);
    // The sequence number is 1, with the high word first.
    append32(message, 0, true);
    append32(message, 1, true);
    message.insert(message.end(), payload.begin(), payload.end());
    const std::string file = writeCapture(message);
    ASSERT_FALSE(file.empty()) << logtest::allLogged();
    const std::string out = pcaptest::run("tshark -r " + file + " -V 2>&1");
    // The file has to go first, as rmdir removes only an empty directory.
    std::remove(file.c_str());
    (void)rmdir(file.substr(0, file.rfind('/')).c_str());
    EXPECT_EQ(pcaptest::countOf(out, "Malformed"), 0u) << out;
    for (const char *name : {"PID_PARTICIPANT_GUID", "PID_METATRAFFIC_UNICAST_LOCATOR", "PID_DEFAULT_UNICAST_LOCATOR",
                             "PID_DEFAULT_MULTICAST_LOCATOR", "PID_PARTICIPANT_LEASE_DURATION", "PID_DOMAIN_ID",
                             "PID_BUILTIN_ENDPOINT_SET", "PID_PROTOCOL_VERSION", "PID_VENDOR_ID"}) {
        EXPECT_GT(pcaptest::countOf(out, name), 0u) << name << "\n" << out;
    }
    /* 0x0015 = 02 05 and 0x0016 = 01 C5, as in the message header. */
    EXPECT_EQ(pcaptest::countOf(out, "Protocol version: 2.5"), 2u);
    // The vendor id 01 C5 is printed in decimal, and 0xC5 is 197. Two hits: one from the RTPS
    // header, one from the list.
    EXPECT_EQ(pcaptest::countOf(out, "vendorId: 01.197"), 2u);
}

} // namespace
