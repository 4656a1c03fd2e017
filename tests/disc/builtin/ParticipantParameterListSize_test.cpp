/* Tests of the exact sizes of the bootstrap and full participant views
 * (equal to the bytes the writers write, over a table of samples and over
 * random samples) and of the two operations that write a participant given
 * as a GUID and a parameter record into a caller's buffer. */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disc/DiscLog.h"
#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/ParticipantParameterListTestSupport.h"
#include "disc/builtin/SecurityParameters.h"
#include "support/LogFixture.h"

using namespace disctest;

namespace {

class ParticipantParameterListSize
    : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {};

using SerializeFn = int32_t (*)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);
using SizeFn = uint32_t (*)(void *, int32_t, uint16_t, uint32_t, const void *);

// One view's writer paired with its size function. Both views share the two signatures, so a
// single loop can check them, and a further view needs just another row in the table.
struct SizedView {
    const char *name;
    SerializeFn serialize;
    SizeFn size;
};

const SizedView kSizedViews[] = {
    {"bootstrap", DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize,
     DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleSize},
    {"full", DISCBuiltinTopicParticipantDataPlugin_serialize,
     DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleSize},
};

// Serves both as the key of samples and as the source of the three prefix words in the compact
// contexts. A sample with this key therefore matches the context, while a changed host id, such as
// 0x99, does not.
const MIGRtpsGuid kGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C1u};

/* The bare list a view writes (no encapsulation header); ok receives the
 * writer's result. */
Bytes bareList(const SizedView &view, DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
               const DISCBuiltinTopicParticipantData *sample, bool le, int32_t *ok, size_t room = 200000)
{
    // The default room of 200000 bytes is well above the largest table sample, whose user data
    // alone takes 65529 bytes, so a refused write does not come from a short buffer.
    StreamOver out(room, le);
    *ok = view.serialize(ed, sample, &out.stream, 0, 0, 1, nullptr);
    // The bytes come back even when the writer failed, so the caller has to test ok before it
    // compares them.
    return out.written();
}

/* Everything a written sample points at, owned by the test. */
struct SampleText {
    // The parameter record holds bare pointers into these strings and vectors. The object must
    // outlive each use of the sample and must not be copied or moved once filled: a short string
    // may keep its characters inside the object itself. Changing a member after its pointer was
    // taken can also leave that pointer stale.
    std::string tag, name, role, partition, classId, permissionsClassId;
    std::vector<uint8_t> userData;
    std::vector<PRESTransportInfo> transports;
    std::vector<std::string> texts;
    std::vector<PRESProperty> properties;
    std::string holderName = "dds.cert.sn", holderValue = "12345", binaryName = "c.challenge";
    std::vector<uint8_t> binaryValue = std::vector<uint8_t>(33, 0xC1);
    DISCBuiltinProperty holderProperty{};
    DISCBuiltinBinaryProperty holderBinary{};

    void setProperties(PRESParticipantParameter &p, std::initializer_list<std::pair<const char *, bool>> entries)
    {
        // Works in two passes: all texts are stored first and pointers are taken only in the
        // second, when the vector no longer grows. Entry n uses texts 2n and 2n+1, so {"a", true}
        // as the first entry points at "a" and "a-value" with the flag set to 1. A second call on
        // the same object invalidates what the first one handed out.
        texts.clear();
        properties.clear();
        texts.reserve(2 * entries.size());
        for (const auto &e : entries) {
            texts.emplace_back(e.first);
            texts.emplace_back(std::string(e.first) + "-value");
        }
        size_t i = 0;
        for (const auto &e : entries) {
            properties.push_back({texts[i].data(), texts[i + 1].data(), (uint8_t)(e.second ? 1 : 0)});
            i += 2;
        }
        p.property.value = {(uint32_t)properties.size(), (uint32_t)properties.size(), properties.data(), 0, 0, nullptr};
    }
    /* An identity token with one property and one binary property. */
    void fillIdentity(PRESParticipantParameter &p)
    {
        // The class id pointer is taken here, so classId must have its final text before the call.
        // The token then refers to members of this object, not to copies, and one SampleText can
        // back one identity token at a time.
        DISCBuiltinDataHolder &h = p.securityTokens.identityToken;
        h.classId = classId.data();
        holderProperty = {holderName.data(), holderValue.data(), 1};
        h.properties.contiguous_buffer = &holderProperty;
        h.properties.maximum = 1;
        h.properties.length = 1;
        holderBinary.name = binaryName.data();
        // The value is 33 bytes long, which is no multiple of 4, so a size that ignores alignment
        // after it would not match the written bytes.
        holderBinary.value.contiguous_buffer = binaryValue.data();
        holderBinary.value.maximum = (uint32_t)binaryValue.size();
        holderBinary.value.length = (uint32_t)binaryValue.size();
        holderBinary.propagate = 1;
        h.binaryProperties.contiguous_buffer = &holderBinary;
        h.binaryProperties.maximum = 1;
        h.binaryProperties.length = 1;
    }
};

/* The endpoints the sizes are checked on: with and without an initial peer,
 * with and without the compact announcement. */
struct SizeEndpoints {
    // The endpoints in the vector point at the pools and the context of this same object, so it is
    // passed by reference and must not be copied or moved.
    ParticipantPools pools;
    // The last word packs the protocol version in the upper half and the vendor in the lower half:
    // 0x0205 and the own vendor. These are the values the table test gives each sample before its
    // case changes them, so most cases agree with the context.
    PRESRtpsContext compact{1, {kGuid.hostId, kGuid.appId, kGuid.instanceId}, 0x02050000u | MIG_RTPS_VENDOR_OWN};
    std::vector<DISCBuiltinTopicParticipantDataPluginEndpointData> all;
    SizeEndpoints()
    {
        // Each endpoint holds a pointer to the same pools, so this one setting, the largest
        // int32_t, applies to all of them.
        pools.pools.propertyListMaximumSerializedLength = 0x7FFFFFFF;
        // Gives four endpoints: no initial peer and an initial peer, each once without and once
        // with the compact context.
        for (int32_t peer : {0, 1}) {
            all.push_back({nullptr, &pools.pools, nullptr, peer, 0});
            all.push_back({nullptr, &pools.pools, &compact, peer, 0});
        }
    }
};

/* Checks that each view's size equals its bytes, from alignments 0, 4 and
 * 8, on every endpoint and in both byte orders. */
void expectExactSizes(SizeEndpoints &endpoints, const DISCBuiltinTopicParticipantData &sample, const std::string &what)
{
    // One sample goes through 4 endpoints, 2 views and 2 byte orders, which makes 16 writes, and
    // each write is compared at 3 alignments, so 48 sizes are checked.
    for (auto &ed : endpoints.all) {
        for (const SizedView &view : kSizedViews) {
            for (bool le : {true, false}) {
                int32_t ok = 0;
                const Bytes bytes = bareList(view, &ed, &sample, le, &ok);
                // Failure here ends this function but not the test that called it; a caller that
                // wants to stop has to ask HasFatalFailure itself.
                ASSERT_EQ(ok, 1) << what << " " << view.name;
                for (uint32_t alignment : {0u, 4u, 8u}) {
                    // The size function returns the end position and not the bare length, so the
                    // starting alignment is added: a list of 100 bytes begun at 8 must give 108.
                    // The three alignments are multiples of 4, so the list itself keeps the same
                    // length from each.
                    EXPECT_EQ(view.size(&ed, 1, 0, alignment, &sample), alignment + bytes.size())
                        << what << " " << view.name << " peer " << ed.hasRtpsInitialPeer << " compact "
                        << (ed.rtpsContext != nullptr) << " alignment " << alignment;
                }
            }
        }
    }
}

TEST_F(ParticipantParameterListSize, SizesEqualTheBytesWrittenOverATableOfSamples)
{
    struct Case {
        const char *name;
        std::function<void(DISCBuiltinTopicParticipantData &, SampleText &)> fill;
    };
    // Each case changes a sample that already has key, version, vendor and one locator in both
    // unicast lists. What a case leaves alone keeps those values.
    const Case cases[] = {
        {"defaults", [](DISCBuiltinTopicParticipantData &, SampleText &) {}},
        {"every locator list full",
         [](DISCBuiltinTopicParticipantData &s, SampleText &) {
             PRESParticipantParameter &p = *s.parameter;
             p.metatrafficUnicastLocators.count = 16;
             p.metatrafficMulticastLocators.count = 4;
             p.defaultUnicastLocators.count = 16;
             p.defaultMulticastLocators.count = 4;
         }},
        {"names, tag, domain and partition with odd lengths",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             // With their terminators the tag, name and role take 3, 2 and 6 bytes, none a
             // multiple of 4, so padding has to be counted. The partition text has 8 characters
             // and is given with length 9, terminator included; it holds three names of 1, 3 and 2
             // characters.
             PRESParticipantParameter &p = *s.parameter;
             t.tag = "tg";
             t.name = "n";
             t.role = "role1";
             t.partition = "A,BCD,EF";
             p.domainId = 7;
             p.domainTag = t.tag.data();
             p.entityName = {t.name.data(), t.role.data()};
             p.partition = {(uint32_t)t.partition.size() + 1, (uint32_t)t.partition.size() + 1, t.partition.data()};
         }},
        {"partition lists the writer cuts or ends with an empty name",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             // Six characters and the terminator make the length 7. The two commas in a row put an
             // empty name in the middle of the list.
             t.partition = "AB,,CD";
             s.parameter->partition = {7, 7, t.partition.data()};
         }},
        {"partition with a trailing comma",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.partition = "AB,";
             s.parameter->partition = {4, 4, t.partition.data()};
         }},
        {"empty tag and empty partition text",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.tag = "";
             t.partition = "";
             s.parameter->domainTag = t.tag.data();
             s.parameter->partition = {1, 1, t.partition.data()};
         }},
        {"properties, some not propagated",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.setProperties(*s.parameter, {{"a", true}, {"hidden", false}, {"dds.sys_info.host", true}});
         }},
        {"user data of one byte and transports",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.userData.assign(1, 0x42);
             t.transports.assign(3, PRESTransportInfo{1, 65000});
             s.parameter->userData = {1, 1, t.userData.data()};
             s.parameter->transportInfo = {3, 3, t.transports.data()};
         }},
        {"service kind, protection and vendor protection",
         [](DISCBuiltinTopicParticipantData &s, SampleText &) {
             s.parameter->serviceQosPolicy.kind = 1;
             s.parameter->securityProtectionInfo = {0, 4};
             s.parameter->securityVendorProtectionInfo = {9, 1};
         }},
        {"tokens with default algorithms",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.classId = "DDS:Auth:PKI-DH:1.0";
             t.permissionsClassId = "DDS:Access:Permissions:1.0";
             t.fillIdentity(*s.parameter);
             s.parameter->securityTokens.permissionsToken.classId = t.permissionsClassId.data();
             uint32_t *v = s.parameter->securityAlgorithmInfo.value;
             // The next two cases are variations of this row. The first differs from it at indexes
             // 1, 4 and 8, the second at 2, 5, 6 and 9, so between them seven of the ten masks
             // leave their default.
             const uint32_t defaults[10] = {7, 4, 5, 4, 3, 2, 3, 2, 2, 2};
             std::copy(defaults, defaults + 10, v);
         }},
        {"identity token without permissions, algorithms in their short and long forms",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.classId = "DDS:Auth:PKI-DH:1.0";
             t.fillIdentity(*s.parameter);
             uint32_t *v = s.parameter->securityAlgorithmInfo.value;
             /* trust chain required differs, message auth default: short
              * form of the signature parameter is impossible, 8 bytes;
              * shared secret required default: 4 bytes; cipher: 3 words. */
             const uint32_t masks[10] = {7, 1, 5, 4, 1, 2, 3, 2, 9, 2};
             std::copy(masks, masks + 10, v);
         }},
        {"message authentication masks not defaults",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             t.classId = "X";
             s.parameter->securityTokens.identityToken.classId = t.classId.data();
             uint32_t *v = s.parameter->securityAlgorithmInfo.value;
             const uint32_t masks[10] = {7, 4, 1, 4, 3, 5, 1, 2, 2, 7};
             std::copy(masks, masks + 10, v);
         }},
        {"user data that takes the extended header",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             // The smallest user data that no longer fits a 16-bit parameter length: 4 bytes of
             // sequence length and 65529 of data make 65533, padded to 65536, one more than 65535.
             t.userData.assign(65529, 0x11);
             s.parameter->userData = {65529, 65529, t.userData.data()};
         }},
        {"user data just below the extended header",
         [](DISCBuiltinTopicParticipantData &s, SampleText &t) {
             // One byte less than the case before: 4 + 65528 is 65532, already a multiple of 4 and
             // still within 16 bits, so the short header is enough.
             t.userData.assign(65528, 0x11);
             s.parameter->userData = {65528, 65528, t.userData.data()};
         }},
        {"another participant's key and another protocol version and vendor",
         [](DISCBuiltinTopicParticipantData &s, SampleText &) {
             // Changing the host id alone is enough to make the key differ from the compact
             // context; version and vendor differ from it as well, so none of the three can be
             // taken from there.
             s.key.hostId = 0x99u;
             s.parameter->protocolVersion = 0x0204;
             s.parameter->vendorId = 0x0110;
         }},
    };
    SizeEndpoints endpoints;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sample and text are new for each case, so no pointer or count set by one case reaches
        // the next.
        LocalSample local;
        SampleText text;
        local.sample.key = kGuid;
        local.p().protocolVersion = 0x0205;
        local.p().vendorId = MIG_RTPS_VENDOR_OWN;
        local.p().metatrafficUnicastLocators.count = 1;
        local.p().metatrafficUnicastLocators.locators[0] = udpv4Locator(7410, 127, 0, 0, 1);
        local.p().defaultUnicastLocators.count = 1;
        local.p().defaultUnicastLocators.locators[0] = udpv4Locator(7411, 127, 0, 0, 1);
        c.fill(local.sample, text);
        expectExactSizes(endpoints, local.sample, c.name);
    }
}

/* A random sample: each member present or not, lengths anywhere within what
 * the writers accept. */
struct RandomSample {
    // The sample points into the text beside it, so a RandomSample is built in place and not
    // copied. All choices come from one engine in a fixed order; adding or moving a draw changes
    // each sample that follows.
    LocalSample local;
    SampleText text;
    explicit RandomSample(std::mt19937 &random)
    {
        // Both bounds are included, so pick(0, 16) can give an empty list as well as a full one.
        auto pick = [&random](uint32_t low, uint32_t high) {
            return std::uniform_int_distribution<uint32_t>(low, high)(random);
        };
        auto chance = [&pick]() { return pick(0, 1) == 1; };
        PRESParticipantParameter &p = local.p();
        // The alternative key has a host id from 1 to 9 and so never equals kGuid, which lets the
        // compact endpoints meet both matching and foreign participants.
        local.sample.key = chance() ? kGuid : MIGRtpsGuid{pick(1, 9), 2, 3, 0x1C1};
        p.protocolVersion = chance() ? 0x0205 : 0x0201;
        p.vendorId = chance() ? MIG_RTPS_VENDOR_OWN : 0x0110;
        p.domainId = chance() ? -1 : (int32_t)pick(0, 232);
        if (chance()) {
            text.tag.assign(pick(0, 254), 't');
            p.domainTag = text.tag.data();
        }
        if (chance()) {
            text.name.assign(pick(0, 200), 'n');
            p.entityName.name = text.name.data();
        }
        if (chance()) {
            text.role.assign(pick(0, 200), 'r');
            p.entityName.roleName = text.role.data();
        }
        p.metatrafficUnicastLocators.count = pick(0, 16);
        p.metatrafficMulticastLocators.count = pick(0, 4);
        p.defaultUnicastLocators.count = pick(0, 16);
        p.defaultMulticastLocators.count = pick(0, 4);
        /* Locators of a kind no transport has are not read back. */
        for (ORXNetioLocator *list : {p.metatrafficUnicastLocators.locators, p.defaultUnicastLocators.locators}) {
            // The kind is set in each slot of the two unicast lists, whatever count was drawn, so
            // that the locator counts can be compared after reading back.
            for (int i = 0; i < DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX; ++i) list[i].kind = 1;
        }
        if (chance()) {
            const uint32_t names = pick(1, 5);
            for (uint32_t i = 0; i < names; ++i) {
                // At most 5 names of 40 characters and 4 commas, 204 characters in all. The
                // read-back test allows 8 partitions and a length of 256, so widening these draws
                // means raising those limits too.
                text.partition += (i > 0 ? "," : "") + std::string(pick(1, 40), 'p');
            }
            p.partition = {(uint32_t)text.partition.size() + 1, (uint32_t)text.partition.size() + 1,
                           text.partition.data()};
        }
        if (chance()) {
            text.userData.assign(pick(1, 3000), 0x5A);
            p.userData = {(uint32_t)text.userData.size(), (uint32_t)text.userData.size(), text.userData.data()};
        }
        if (chance()) {
            text.transports.assign(pick(1, 8), PRESTransportInfo{1, 9000});
            p.transportInfo = {(uint32_t)text.transports.size(), (uint32_t)text.transports.size(),
                               text.transports.data()};
        }
        if (chance()) {
            // The draws stand in a braced list, which is evaluated from left to right, so the
            // three flags are tied to the engine's sequence in a defined order.
            text.setProperties(p, {{"k", chance()}, {"kk.name", chance()}, {"third.property", chance()}});
        }
        p.serviceQosPolicy.kind = (int32_t)pick(0, 2);
        p.securityProtectionInfo = {pick(0, 1), pick(0, 1)};
        p.securityVendorProtectionInfo = {pick(0, 5), pick(0, 1)};
        // Permissions token and algorithm masks are drawn only together with an identity class id.
        // Half of these samples then get the full token with its properties, the others just the
        // class id.
        if (chance()) {
            text.classId.assign(pick(1, 60), 'c');
            if (chance()) {
                text.fillIdentity(p);
            } else {
                p.securityTokens.identityToken.classId = text.classId.data();
            }
            if (chance()) {
                text.permissionsClassId.assign(pick(1, 60), 'q');
                p.securityTokens.permissionsToken.classId = text.permissionsClassId.data();
            }
            const uint32_t defaults[10] = {7, 4, 5, 4, 3, 2, 3, 2, 2, 2};
            for (int i = 0; i < 10; ++i) {
                // Each mask is chosen on its own, so one sample can mix defaults with other
                // values; a draw from 0 to 9 may also hit the default again.
                p.securityAlgorithmInfo.value[i] = chance() ? defaults[i] : pick(0, 9);
            }
        }
    }
};

TEST_F(ParticipantParameterListSize, SizesEqualTheBytesWrittenForRandomSamples)
{
    // The fixed seed makes the engine produce the same numbers on each run, so the round named in
    // a failure can be repeated.
    std::mt19937 random(20261215);
    SizeEndpoints endpoints;
    for (int round = 0; round < 300; ++round) {
        RandomSample s(random);
        expectExactSizes(endpoints, s.local.sample, "round " + std::to_string(round));
        // An ASSERT in the helper returned only from the helper. Without this test the remaining
        // rounds would run on after a writer had failed.
        if (HasFatalFailure()) {
            return;
        }
    }
}

using ToCdrFn = int32_t (*)(char *, uint32_t *, const MIGRtpsGuid *, const PRESParticipantParameter *, int32_t,
                            const PRESRtpsContext *);

struct ToCdrView {
    const char *name;
    ToCdrFn toCdr;
    SerializeFn serialize;
    const char *sizeMessage;
};

const ToCdrView kToCdrViews[] = {
    {"bootstrap", DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeToCdrBuffer,
     DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize,
     "serialized sample size of BuiltinTopicParticipantBootstrapData."},
    {"full", DISCBuiltinTopicParticipantDataPlugin_serializeToCdrBuffer,
     DISCBuiltinTopicParticipantDataPlugin_serialize, "serialized sample size of BuiltinTopicParticipantData."},
};

/* The size first, then the list into a buffer of exactly that size: the
 * bytes are those of the view's serializer on an endpoint without
 * participant and pools, in the asked byte order, and read back. */
TEST_F(ParticipantParameterListSize, SampleToCdrWritesTheBareListOfItsView)
{
    std::mt19937 random(77);
    PRESRtpsContext compact{1, {kGuid.hostId, kGuid.appId, kGuid.instanceId}, 0x02050000u | MIG_RTPS_VENDOR_OWN};
    // These limits have to cover the largest RandomSample: 5 partitions, 3000 bytes of user data
    // and 8 transports. A smaller limit could make the reader refuse a list that was written
    // correctly.
    ParticipantLimits readerLimits;
    readerLimits.partitions = 8;
    readerLimits.partitionLength = 256;
    readerLimits.propertyString = 512;
    readerLimits.userData = 4000;
    readerLimits.transportInfos = 8;
    ParticipantPools readerPools(readerLimits);
    ASSERT_TRUE(readerPools.ok);
    DISCBuiltinTopicParticipantDataPluginEndpointData reader = {nullptr, &readerPools.pools, nullptr, 0, 0};
    for (int round = 0; round < 40; ++round) {
        RandomSample s(random);
        const PRESParticipantParameter &p = s.local.p();
        // Rounds 0, 3, 6 and so on up to 39 pass the context, 14 of the 40; the others write
        // without one.
        const PRESRtpsContext *context = round % 3 == 0 ? &compact : nullptr;
        for (const ToCdrView &view : kToCdrViews) {
            for (int32_t byteOrder : {1, 0}) {
                SCOPED_TRACE(std::string(view.name) + " round " + std::to_string(round));
                uint32_t size = 0;
                // With a null buffer the call only reports the size needed, through the same
                // pointer that carries the room in the second call.
                ASSERT_EQ(view.toCdr(nullptr, &size, &s.local.sample.key, &p, byteOrder, context), 1);
                // Eight extra bytes of 0xEE lie behind the announced size. The first of them must
                // be unchanged afterwards, which shows a write past the end.
                std::vector<char> buffer(size + 8, (char)0xEE);
                // Goes in as the room available and comes back as the bytes written, hence a copy,
                // so that size stays available for the comparison.
                uint32_t length = size;
                ASSERT_EQ(view.toCdr(buffer.data(), &length, &s.local.sample.key, &p, byteOrder, context), 1);
                EXPECT_EQ(length, size);
                EXPECT_EQ((uint8_t)buffer[size], 0xEE);

                DISCBuiltinTopicParticipantDataPool noPools{};
                // The endpoint written for comparison gets the largest property limit in the full
                // view, the second row of the table, and 0 in the bootstrap view. The bytes must
                // equal those of the buffer call, which is given no endpoint at all.
                noPools.propertyListMaximumSerializedLength = view.toCdr == kToCdrViews[1].toCdr ? 0x7FFFFFFF : 0;
                DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &noPools,
                                                                        const_cast<PRESRtpsContext *>(context), 0, 0};
                StreamOver expected(size + 64, byteOrder == 1);
                ASSERT_EQ(view.serialize(&ed, &s.local.sample, &expected.stream, 0, 0, 1, nullptr), 1);
                EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), expected.written());

                /* Read back: the header gives what the compact form left out. */
                MIGInterpreterContext header =
                    headerContext(0x0205, MIG_RTPS_VENDOR_OWN, kGuid.hostId, kGuid.appId, kGuid.instanceId);
                PooledSample read(&readerPools.pools);
                StreamOver in(Bytes(buffer.begin(), buffer.begin() + size), byteOrder == 1);
                // The reader endpoint has no context of its own, so the message header must be
                // attached to the stream before deserializing.
                in.stream.callerContext = &header;
                void *location = &read.sample;
                ASSERT_EQ(DISCBuiltinTopicParticipantDataPlugin_deserialize(&reader, &location, nullptr, &in.stream, 0,
                                                                            1, nullptr),
                          1);
                /* A GUID left out is the header's, which is the same. */
                EXPECT_EQ(read.sample.key.hostId, s.local.sample.key.hostId);
                EXPECT_EQ(read.p().metatrafficUnicastLocators.count, p.metatrafficUnicastLocators.count);
                // The full reader is used for both views. The bootstrap list carries no default
                // locators, so the count must stay 0 there even when the sample had some.
                EXPECT_EQ(read.p().defaultUnicastLocators.count,
                          view.toCdr == kToCdrViews[1].toCdr ? p.defaultUnicastLocators.count : 0u);
                EXPECT_EQ(read.p().domainId, p.domainId);
            }
        }
    }
}

TEST_F(ParticipantParameterListSize, SampleToCdrReportsWhatItWroteWhenTheBufferIsShort)
{
    LocalSample local;
    local.sample.key = kGuid;
    local.p().metatrafficUnicastLocators.count = 4;
    for (const ToCdrView &view : kToCdrViews) {
        SCOPED_TRACE(view.name);
        uint32_t size = 0;
        ASSERT_EQ(view.toCdr(nullptr, &size, &kGuid, &local.p(), 1, nullptr), 1);
        std::vector<char> buffer(size);
        uint32_t length = size - 4; /* no room for the sentinel */
        // The call fails, yet the length still reports size - 4: everything before the sentinel
        // was written, and the caller learns how much.
        EXPECT_EQ(view.toCdr(buffer.data(), &length, &kGuid, &local.p(), 1, nullptr), 0);
        EXPECT_EQ(length, size - 4);
        // 30 is deliberately no multiple of 4. Parameters end on 4-byte boundaries, so the
        // reported length can be at most 28 and must not simply repeat the room given.
        length = 30; /* the GUID parameter fits, the next one does not */
        EXPECT_EQ(view.toCdr(buffer.data(), &length, &kGuid, &local.p(), 1, nullptr), 0);
        EXPECT_LE(length, 30u);
        EXPECT_EQ(length % 4, 0u);
        /* Missing arguments fail with a message. */
        logtest::clearCaptured();
        // A null buffer by itself is a valid size query, so in these three calls it is the missing
        // length, GUID or parameter record that has to cause the failure. The log was cleared just
        // before, so messages from the short buffers above cannot satisfy the check below.
        EXPECT_EQ(view.toCdr(nullptr, nullptr, &kGuid, &local.p(), 1, nullptr), 0);
        EXPECT_EQ(view.toCdr(nullptr, &length, nullptr, &local.p(), 1, nullptr), 0);
        EXPECT_EQ(view.toCdr(nullptr, &length, &kGuid, nullptr, 1, nullptr), 0);
        EXPECT_TRUE(logtest::logged("must not be null"));
    }
}

} // namespace
