/* The publication and subscription parameter lists: what a default endpoint
 * announces, every optional parameter written only when changed and read
 * back equal, the reading rules on hand-built lists, the key and the key
 * hash. */
#include "disc/builtin/EndpointParameterList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/EndpointDataPool.h"
#include "disc/builtin/LocatorParameters.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/TypeCodeBuilder.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "cdr/typeCode/TypeCode.h"
#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/EndpointLimitsTestSupport.h"
#include "disc/builtin/CycloneSedp.h"
#include "mig/interpreter/Interpreter.h"
#include "osapi/utility/RateLimiter.h"
#include "transport/common/VendorId.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

using disctest::Bytes;
using disctest::StreamOver;

// The low octet of the object id is the entity kind that the list readers check. A publication
// list is accepted with 0x02 here and refused with 0x07, and a subscription list the other way
// round, so a test that builds a list has to pick the constant that matches its kind.
constexpr uint32_t kWriterObjectId = 0x00000102u; /* kind 0x02 */
constexpr uint32_t kReaderObjectId = 0x00000107u; /* kind 0x07 */

/* The parameter ids of a written list (after the encapsulation header). */
std::vector<uint16_t> pidsOf(const Bytes &b)
{
    // Walks the list one parameter header at a time and collects the ids in the order written,
    // repeats included, so two locators give 0x002F twice. It knows short headers only: an
    // extended header would be stepped over by its short length, so the lists passed here must not
    // use one.
    std::vector<uint16_t> ids;
    // The second octet of the encapsulation header tells the byte order of the id and length
    // words: 0x03 is little-endian, and any other value is taken as big-endian.
    const bool le = b.size() >= 2 && b[1] == 0x03;
    size_t at = 4;
    // A header needs four octets, so a list that is cut short ends the walk here instead of
    // reading past the buffer. The result then lacks the final 0x0001, which the tests comparing
    // whole id lists would notice.
    while (at + 4 <= b.size()) {
        const uint16_t id = le ? (uint16_t)(b[at] | b[at + 1] << 8) : (uint16_t)(b[at] << 8 | b[at + 1]);
        const uint16_t length = le ? (uint16_t)(b[at + 2] | b[at + 3] << 8) : (uint16_t)(b[at + 2] << 8 | b[at + 3]);
        ids.push_back(id);
        // Id 1 is the list's sentinel. It is pushed before the loop stops, which is why the
        // expected id vectors end with 0x0001.
        if (id == 1) {
            break;
        }
        // The length excludes the four header octets and already counts the padding. A GUID at
        // offset 4 with length 16 puts the next header at 4 + 4 + 16 = 24.
        at += 4u + length;
    }
    return ids;
}

/* A hand-built list, little-endian unless asked. */
struct ListBuilder {
    // The list so far: the encapsulation header, then complete padded parameters. Its size stays a
    // multiple of four between calls, which param relies on when it pads. Tests needing a header
    // that param can't produce append to it directly.
    Bytes b;
    bool le;
    explicit ListBuilder(bool littleEndian = true) : le(littleEndian)
    {
        // The encapsulation header: 0x0003 announces a little-endian parameter list and 0x0002 a
        // big-endian one, followed by two zero option octets. The id itself is written high octet
        // first in both cases.
        b = {0x00, (uint8_t)(le ? 0x03 : 0x02), 0x00, 0x00};
    }
    // Appends one parameter and returns the builder, so calls chain in wire order. The announced
    // length is the value's size rounded up to four, and pad4 then fills the list to match: the
    // one-octet value {1} is announced as 4 and followed by three pad octets. The length has 16
    // bits, so a value must not exceed 65,532 octets.
    ListBuilder &param(uint16_t id, const Bytes &value)
    {
        disctest::append16(b, id, le);
        disctest::append16(b, (uint16_t)((value.size() + 3) & ~3u), le);
        b.insert(b.end(), value.begin(), value.end());
        disctest::pad4(b);
        return *this;
    }
    // A GUID is a run of octets, so its four words go out high octet first whatever the list's
    // byte order. The two middle words are fixed at 2 and 3; tests tell endpoints apart by the
    // host word and the object id.
    ListBuilder &guid(uint16_t id, uint32_t host, uint32_t objectId)
    {
        Bytes v;
        for (uint32_t w : {host, 2u, 3u, objectId}) disctest::append32(v, w, false);
        return param(id, v);
    }
    // A single 32-bit value in the list's own byte order, unlike the words of a GUID.
    ListBuilder &word(uint16_t id, uint32_t value)
    {
        Bytes v;
        disctest::append32(v, value, le);
        return param(id, v);
    }
    // The vendor id is two octets, high one first in both byte orders, and param pads it to four.
    // Where this call stands in the chain matters to the tests, since the reader lets the first
    // vendor id of a list rule.
    ListBuilder &vendor(uint16_t vendorId) { return param(0x0016, {(uint8_t)(vendorId >> 8), (uint8_t)vendorId}); }
    // Builds kind, port and a 16-octet address of zeros but for its last octet: 24 octets. With
    // encapsulations at -1 the value ends there, the form of the standard ids. From 0 up a count
    // and that many 16-bit ids (1, 2, ...) follow, the form 0x8007 and 0x8008 take: with 3 the
    // value is 24 + 4 + 6 = 34 octets, padded to 36.
    ListBuilder &locator(uint16_t id, uint32_t port, uint8_t last, int encapsulations = -1, uint32_t kind = 1)
    {
        Bytes v;
        disctest::append32(v, kind, le);
        disctest::append32(v, port, le);
        for (int i = 0; i < 15; ++i) v.push_back(0);
        v.push_back(last);
        if (encapsulations >= 0) {
            disctest::append32(v, (uint32_t)encapsulations, le);
            for (int i = 0; i < encapsulations; ++i) disctest::append16(v, (uint16_t)(i + 1), le);
        }
        return param(id, v);
    }
    // Adds the sentinel (id 1, length 0) to a copy, so the builder itself stays open and could be
    // extended after the call.
    Bytes end()
    {
        Bytes out = b;
        disctest::append16(out, 1, le);
        disctest::append16(out, 0, le);
        return out;
    }
};

// Holds one publication and one subscription endpoint with the small limits and hands out pool
// samples from them. Samples stay out until TearDown, which gives them back, expects every pool to
// be at zero and only then detaches the endpoints. A test that replaces an endpoint or returns a
// sample itself has to keep the sample and handle vectors in step with that.
class EndpointParameterListTest
    : public logtest::ModuleLogFixture<DISCLog_g_instrumentationMask, DISCLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        PRESTypePluginParticipantInfo participantInfo{};
        participant_ = PRESTypePluginDefaultParticipantData_new(&participantInfo);
        ASSERT_NE(participant_, nullptr);
        limits_ = disctest::smallEndpointLimits();
        // Each info() result points into properties_, which the next info() call deletes and
        // builds anew. The publication endpoint is therefore attached before the subscription's
        // properties are made.
        PRESTypePluginEndpointInfo pi = info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION);
        pub_ = (DISCBuiltinTopicPublicationDataPluginEndpointData *)
            DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &pi, 1, nullptr);
        ASSERT_NE(pub_, nullptr);
        PRESTypePluginEndpointInfo si = info(DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION);
        sub_ = (DISCBuiltinTopicSubscriptionDataPluginEndpointData *)
            DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(participant_, &si, 1, nullptr);
        ASSERT_NE(sub_, nullptr);
    }
    // The order matters: the samples go back first, since their buffers belong to the endpoints'
    // pools, then the pools are counted, and only then are the endpoints detached. The participant
    // outlives both endpoints because they were attached to it.
    void TearDown() override
    {
        for (size_t i = 0; i < pubSamples_.size(); ++i) {
            DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(pub_, pubSamples_[i], pubHandles_[i]);
        }
        for (size_t i = 0; i < subSamples_.size(); ++i) {
            DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(sub_, subSamples_[i], subHandles_[i]);
        }
        /* Every buffer a read took went back with its sample. */
        for (const DISCBuiltinTopicEndpointDataPool *e :
             {&pub_->pools->endpointDataPool, &sub_->pools->endpointDataPool}) {
            for (VRAKFastBufferPool *pool :
                 {e->parameterPool, e->topicNamePool, e->typeNamePool, e->userDataPool, e->topicDataPool,
                  e->groupDataPool, e->partitionPool, e->typeCodePool, e->typeInformationPool, e->propertyPool,
                  e->dataTagPool, e->namePool, pub_->pools->locatorFilterPool, sub_->pools->contentFilterPool}) {
                // A pool can be absent: a test may set typeInformationPool to null before it ends,
                // and such a pool has nothing to count.
                if (pool != nullptr) {
                    VRAKFastBufferPoolInfo info{};
                    VRAKFastBufferPool_getInfo(pool, &info);
                    EXPECT_EQ(info.buffersInUse, 0);
                }
            }
        }
        DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub_);
        DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(sub_);
        DISCBuiltin_deleteProperties(&properties_);
        PRESTypePluginDefaultParticipantData_delete(participant_);
        ModuleLogFixture::TearDown();
    }

    // Turns the current limits_ into endpoint properties of the given kind and wraps them for
    // attaching. A test that wants other limits changes limits_ first and calls this afterwards.
    // The result borrows properties_, so it is good only until the next call or TearDown.
    PRESTypePluginEndpointInfo info(int32_t kind)
    {
        DISCBuiltin_deleteProperties(&properties_);
        EXPECT_TRUE(DISCBuiltin_createEndpointProperties(&properties_, &limits_, kind));
        PRESTypePluginEndpointInfo i{};
        i.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
        i.initialSamples = 4;
        // Tests keep their samples until the end, so this has to cover the most that one test
        // holds. The publication table takes two samples for each of its 36 rows, 72 in all, and
        // the subscription table two for each of 17 rows in two byte orders, 68.
        i.maxSamples = 128;
        i.properties.length = properties_.value.length;
        i.properties.properties = properties_.value.items;
        return i;
    }

    /* Gives back the buffers a pool sample was lent (the readers take their
     * own), keeping the two name buffers, so the defaults drop none. */
    static void startEmpty(DISCBuiltinTopicEndpointDataPool *pool, DISCBuiltinEndpointParameter *c)
    {
        // returnBuffers works on what the record points at, so the two names are taken out of the
        // record for the call and put back after it. publication() and subscription() copy the
        // topic and type name into these very buffers later.
        char *topic = c->topic;
        char *typeName = c->typeName;
        c->topic = nullptr;
        c->typeName = nullptr;
        DISCBuiltinTopicEndpointDataPool_returnBuffers(pool, c);
        c->topic = topic;
        c->typeName = typeName;
    }

    /* A pool sample set to the defaults, named, from our own vendor. */
    DISCBuiltinTopicPublicationData *publication()
    {
        void *handle = nullptr;
        DISCBuiltinTopicPublicationData *s =
            DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(pub_, &handle, nullptr);
        EXPECT_NE(s, nullptr);
        // Sample and handle are pushed together and share an index. TearDown pairs them by that
        // index, so whoever removes one must remove the other.
        pubSamples_.push_back(s);
        pubHandles_.push_back(handle);
        startEmpty(&pub_->pools->endpointDataPool, &s->parameter->common);
        // The defaults come after startEmpty and before the fields below: they set the whole
        // record, so the GUID, versions and names have to be filled in afterwards.
        EXPECT_TRUE(DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(s, nullptr));
        // The reader refuses a publication whose object id is not of a writer kind, so a record
        // without this GUID could be written but not read back.
        s->guid = {1, 2, 3, kWriterObjectId};
        s->parameter->common.vendorId = MIG_RTPS_VENDOR_OWN;
        s->parameter->common.protocolVersion = 0x0205;
        s->parameter->common.productVersion = {7, 1, 0, 0};
        // The names are copied into the pool buffers that startEmpty kept, not pointed at
        // literals, so they go back to their pools with the sample.
        strcpy(s->parameter->common.topic, "Square");
        strcpy(s->parameter->common.typeName, "ShapeType");
        return s;
    }
    // The reader counterpart of publication(): the same steps on the subscription endpoint, with
    // an object id of a reader kind so that the written list is accepted by the subscription
    // reader.
    DISCBuiltinTopicSubscriptionData *subscription()
    {
        void *handle = nullptr;
        DISCBuiltinTopicSubscriptionData *s =
            DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(sub_, &handle, nullptr);
        EXPECT_NE(s, nullptr);
        subSamples_.push_back(s);
        subHandles_.push_back(handle);
        startEmpty(&sub_->pools->endpointDataPool, &s->parameter->common);
        EXPECT_TRUE(DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(s, nullptr));
        s->guid = {1, 2, 3, kReaderObjectId};
        s->parameter->common.vendorId = MIG_RTPS_VENDOR_OWN;
        s->parameter->common.protocolVersion = 0x0205;
        s->parameter->common.productVersion = {7, 1, 0, 0};
        strcpy(s->parameter->common.topic, "Square");
        strcpy(s->parameter->common.typeName, "ShapeType");
        return s;
    }

    // Serializes through the plug-in's slot with the encapsulation header and returns just the
    // octets written. The stream's byte order and the encapsulation argument are switched
    // together, so the header describes the list that follows it. A list has to fit 4096 octets,
    // or the expectation below fails.
    Bytes write(const DISCBuiltinTopicPublicationData *s, bool le = true)
    {
        StreamOver out(4096, le);
        EXPECT_EQ(DISCBuiltinTopicPublicationDataPlugin_serialize(pub_, s, &out.stream, 1, le ? 1 : 0, 1, nullptr), 1);
        return out.written();
    }
    Bytes write(const DISCBuiltinTopicSubscriptionData *s, bool le = true)
    {
        StreamOver out(4096, le);
        EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPlugin_serialize(sub_, s, &out.stream, 1, le ? 1 : 0, 1, nullptr), 1);
        return out.written();
    }
    // Runs the plug-in's deserialize slot on a list and returns its result: 1 for a list read, 0
    // for one refused. The stream always starts as little-endian; big-endian lists pass through
    // here as well, because the encapsulation header sets the order for the rest. The sample may
    // be a used one, and several tests rely on that to see what an earlier read leaves behind.
    int32_t read(const Bytes &b, DISCBuiltinTopicPublicationData *into)
    {
        StreamOver in(b, true);
        void *sample = into;
        return DISCBuiltinTopicPublicationDataPlugin_deserialize(pub_, &sample, nullptr, &in.stream, 1, 1, nullptr);
    }
    int32_t read(const Bytes &b, DISCBuiltinTopicSubscriptionData *into)
    {
        StreamOver in(b, true);
        void *sample = into;
        return DISCBuiltinTopicSubscriptionDataPlugin_deserialize(sub_, &sample, nullptr, &in.stream, 1, 1, nullptr);
    }

    PRESTypePluginDefaultParticipantData *participant_ = nullptr;
    // Read by info() when it builds the properties. Changing it has no effect on an endpoint
    // already attached, so tests detach, change it and attach again.
    DISCBuiltinEndpointLimits limits_{};
    // Owns the property array that the attach information points into.
    PRESPropertyQosPolicy properties_{};
    DISCBuiltinTopicPublicationDataPluginEndpointData *pub_ = nullptr;
    DISCBuiltinTopicSubscriptionDataPluginEndpointData *sub_ = nullptr;
    std::vector<DISCBuiltinTopicPublicationData *> pubSamples_;
    std::vector<void *> pubHandles_;
    std::vector<DISCBuiltinTopicSubscriptionData *> subSamples_;
    std::vector<void *> subHandles_;
};

// The id vectors are compared whole, so both the set of parameters and their order on the wire are
// fixed here. Adding a parameter that is written by default, or moving one, changes these
// expectations.
TEST_F(EndpointParameterListTest, DefaultEndpointsAnnounceOnlyTheMinimalParameters)
{
    for (bool le : {true, false}) {
        DISCBuiltinTopicPublicationData *p = publication();
        // Two locators show that each is a parameter of its own: 0x002F appears twice in the
        // publication's ids. The subscription below keeps its default locator list and has no
        // 0x002F at all.
        p->parameter->common.unicastLocator.count = 2;
        p->parameter->common.unicastLocator.locators[0].kind = 1;
        p->parameter->common.unicastLocator.locators[1].kind = 1;
        EXPECT_EQ(pidsOf(write(p, le)), (std::vector<uint16_t>{0x005A, 0x0015, 0x0016, 0x8000, 0x002F, 0x002F, 0x0005,
                                                               0x0007, 0x0013, 0x0001}))
            << le;
        DISCBuiltinTopicSubscriptionData *s = subscription();
        EXPECT_EQ(pidsOf(write(s, le)), (std::vector<uint16_t>{0x005A, 0x0015, 0x0016, 0x8000, 0x0005, 0x0007, 0x0018,
                                                               0x8009, 0x0074, 0x0001}))
            << le;
        /* With the discovery optimization the versions equal to the
         * context's are left out. */
        pub_->rtpsContext->enableRtpsDiscoveryOptimization = 1;
        // The flag sits in each endpoint's context and not in the sample, so it outlives this
        // round of the loop. It is cleared at the end, or the big-endian round would start without
        // the version parameters it expects.
        sub_->rtpsContext->enableRtpsDiscoveryOptimization = 1;
        // The context packs both values in one word, the vendor in the low half and the version in
        // the high half: 0x0205ABCD would give vendor 0xABCD and version 0x0205. Copying them here
        // makes the record equal to the context, so 0x0016 and 0x0015 drop out of the list.
        p->parameter->common.vendorId = (uint16_t)pub_->rtpsContext->vendorIdAndProtocolVersion;
        p->parameter->common.protocolVersion = (uint16_t)(pub_->rtpsContext->vendorIdAndProtocolVersion >> 16);
        // A virtual GUID equal to the endpoint's own says nothing new: 0x8002 is absent from the
        // ids expected below.
        p->parameter->common.virtualGuid = p->guid;
        EXPECT_EQ(pidsOf(write(p, le)),
                  (std::vector<uint16_t>{0x005A, 0x8000, 0x002F, 0x002F, 0x0005, 0x0007, 0x0013, 0x0001}));
        pub_->rtpsContext->enableRtpsDiscoveryOptimization = 0;
        sub_->rtpsContext->enableRtpsDiscoveryOptimization = 0;
    }
}

/* One optional parameter: the change that makes it written. */
struct PublicationRow {
    const char *name;
    uint16_t pid;
    // Works on the record in place and may change more than one member when a parameter is only
    // kept together with another, as strength is with exclusive ownership.
    std::function<void(PRESPsPublicationParameter &)> change;
};

// The rows point sequences at these arrays instead of copying them, so they have to outlive each
// row. Their sizes go with the small limits: 12 octets fill the group data limit exactly, and the
// first 8 fill the topic data limit.
uint8_t g_octets[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
char g_partition[] = "A,B";
// Two names one after the other, each with its own terminator. The rows give the length as 6:
// "T1", a zero, "T2" and the closing zero.
char g_aliases[] = "T1\0T2";
char g_name[] = "writerName";

// For each row the id must be absent from the default record's list and present after the change,
// and the list must read back equal. The first check catches a parameter written needlessly, the
// second one that is lost, and the comparison one that is written or read wrongly.
TEST_F(EndpointParameterListTest, EveryPublicationParameterIsWrittenOnlyWhenChangedAndReadBackEqual)
{
    const std::vector<PublicationRow> rows = {
        {"reliability", 0x001A, [](auto &p) { p.common.reliabilityQosPolicy.kind = 1; }},
        {"ack kind", 0x800B, [](auto &p) { p.common.reliabilityQosPolicy.acknowledgmentKind = 1; }},
        {"instance state", 0x8025, [](auto &p) { p.common.reliabilityQosPolicy.instanceStateConsistencyKind = 1; }},
        {"expects ack", 0x0010, [](auto &p) { p.expectsAck = 0; }},
        {"persistence", 0x0003,
         [](auto &p) {
             p.persistence = {5, 0};
         }},
        {"liveliness", 0x001B, [](auto &p) { p.common.livelinessQosPolicy.kind = 1; }},
        {"durability", 0x001D, [](auto &p) { p.common.durabilityQosPolicy.kind = 1; }},
        {"durability service", 0x001E, [](auto &p) { p.durabilityServiceQosPolicy.historyDepth = 7; }},
        {"ownership", 0x001F,
         [](auto &p) {
             // Strength is kept only under exclusive ownership; a list with strength alone reads
             // back as 0. Both are changed together so that the record read can equal the one
             // written.
             p.common.ownershipKind = 1;
             p.strength = 9;
         }},
        {"presentation", 0x0021, [](auto &p) { p.common.presentationQosPolicy.coherentAccess = 1; }},
        {"destination order", 0x0025, [](auto &p) { p.common.destinationOrderQosPolicy.kind = 1; }},
        {"deadline", 0x0023,
         [](auto &p) {
             p.common.deadlinePeriod = {3, 0};
         }},
        {"latency budget", 0x0027,
         [](auto &p) {
             p.common.latencyBudget = {0, 0x80000000u};
         }},
        {"lifespan", 0x002B,
         [](auto &p) {
             p.lifespan = {60, 0};
         }},
        {"user data", 0x002C,
         [](auto &p) {
             p.common.userDataQosPolicy = {12, 12, g_octets};
         }},
        {"data representation", 0x0073,
         [](auto &p) {
             p.common.dataRepresentationQosPolicy.length = 1;
             p.common.dataRepresentationQosPolicy.value[0] = 2;
         }},
        {"group data", 0x002D,
         [](auto &p) {
             // Exactly groupDataMaxLength, so this row also shows that a value as long as the
             // limit is still accepted.
             p.common.groupDataQosPolicy = {12, 12, g_octets};
         }},
        {"topic data", 0x002E,
         [](auto &p) {
             // Exactly topicDataMaxLength, the edge case for the topic data: just the first 8 of
             // the 12 octets are used.
             p.common.topicDataQosPolicy = {8, 8, g_octets};
         }},
        {"partition", 0x0029,
         [](auto &p) {
             // The length counts the terminator: "A,B" is three characters and a zero, hence 4.
             p.common.partitionQosPolicy = {4, 4, g_partition};
         }},
        {"group entity id", 0x0053, [](auto &p) { p.common.groupObjectID = 0x00000208u; }},
        {"max sample size", 0x0060, [](auto &p) { p.maxSampleSerializedSize = 4096; }},
        {"virtual guid", 0x8002,
         [](auto &p) {
             p.common.virtualGuid = {9, 9, 9, 0x102};
         }},
        {"group virtual guid", 0x800D,
         [](auto &p) {
             // The group virtual GUID counts only under access scope 2; outside it the reader
             // leaves the GUID at zero and the records would differ.
             p.common.presentationQosPolicy.accessScope = 2;
             p.groupVirtualGuid = {8, 8, 8, 8};
         }},
        {"service", 0x8003, [](auto &p) { p.common.serviceQosPolicy.kind = 2; }},
        {"disable positive acks", 0x8005, [](auto &p) { p.common.disablePositiveAcks = 1; }},
        {"entity name", 0x0062, [](auto &p) { p.common.entityName.name = g_name; }},
        {"role name", 0x800A, [](auto &p) { p.common.entityName.roleName = g_name; }},
        {"topic query", 0x8014,
         [](auto &p) {
             // The two members are the enable flag and the session depth. The depth has to stay
             // within DISC_BUILTIN_TOPIC_QUERY_SESSION_MAX, or the reader refuses the whole list.
             p.topicQueryPublicationProperty = {1, 4};
         }},
        {"security attributes", 0x8018, [](auto &p) { p.common.orxSecurityAttributes = 0x5; }},
        {"security info", 0x1004,
         [](auto &p) {
             p.common.securityProtectionInfo = {0x3, 0x1};
         }},
        {"required cipher", 0x1013,
         [](auto &p) {
             // These attributes are what makes the cipher mask below count. Without security info
             // that asks for it, a mask received is read as 0, so the mask alone would not survive
             // the round trip.
             p.common.securityProtectionInfo = {0x80000010u, 0};
             p.common.securityAlgorithmInfo = {0xFFFFFFFFu, 0x4};
         }},
        {"related reader", 0x0081,
         [](auto &p) {
             p.common.relatedEndpointGuid = {4, 4, 4, 0x107};
         }},
        {"topic aliases", 0x8028,
         [](auto &p) {
             p.common.topicAliasNames = {6, 6, g_aliases};
         }},
        {"type aliases", 0x8029,
         [](auto &p) {
             p.common.typeAliasNames = {6, 6, g_aliases};
         }},
        {"exact kind match", 0x802A, [](auto &p) { p.common.reliabilityQosPolicy.exactKindMatch = 1; }},
        {"type properties", 0x802B, [](auto &p) { p.common.typeProperties = 3; }},
    };
    for (const PublicationRow &row : rows) {
        SCOPED_TRACE(row.name);
        logtest::clearCaptured();
        DISCBuiltinTopicPublicationData *local = publication();
        /* Application values, not the pool's buffers. */
        PRESPsPublicationParameter saved = *local->parameter;
        const std::vector<uint16_t> before = pidsOf(write(local));
        EXPECT_EQ(std::count(before.begin(), before.end(), row.pid), 0);
        // The row may aim the record at the file-scope arrays. The copy taken above is put back at
        // the end of the row, so the sample returns with the pointers the pool lent it and not
        // with the row's.
        row.change(*local->parameter);
        const Bytes b = write(local);
        const std::vector<uint16_t> ids = pidsOf(b);
        EXPECT_NE(std::find(ids.begin(), ids.end(), row.pid), ids.end());
        DISCBuiltinTopicPublicationData *received = publication();
        ASSERT_EQ(read(b, received), 1) << logtest::allLogged();
        EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(local, received, 1), 0) << logtest::allLogged();
        EXPECT_EQ(received->guid.objectId, kWriterObjectId);
        *local->parameter = saved;
    }
}

/* The security attributes go out only while both top bits are clear:
 * the valid bit alone (the default), bit 30 alone, or both with other
 * bits leave the parameter out. */
TEST_F(EndpointParameterListTest, TheSecurityAttributesAreLeftOutWhileEitherTopBitIsSet)
{
    // Bit 31 alone, bit 30 alone, and each combined with lower bits. The value 0x5 of the
    // publication table, with both bits clear, is the opposite case and is written.
    for (uint32_t attributes : {0x80000000u, 0x40000000u, 0xC0000004u, 0x40000005u}) {
        SCOPED_TRACE(attributes);
        DISCBuiltinTopicPublicationData *local = publication();
        local->parameter->common.orxSecurityAttributes = attributes;
        const std::vector<uint16_t> ids = pidsOf(write(local));
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x8018), 0);
    }
}

/* The exact-kind-match flag is not compared: checked on its own. It goes
 * out only with a reliable kind and is kept by the reader. */
TEST_F(EndpointParameterListTest, TheExactKindMatchFlagTravelsWithAReliableKind)
{
    // Kind 2 is reliable and kind 1 is best effort. The flag is set for both, but with kind 1 the
    // writer leaves 0x802A out, so the reader ends with 0 although the local record holds 1.
    for (int32_t kind : {2, 1}) {
        DISCBuiltinTopicPublicationData *local = publication();
        local->parameter->common.reliabilityQosPolicy.kind = kind;
        local->parameter->common.reliabilityQosPolicy.exactKindMatch = 1;
        const Bytes b = write(local);
        const std::vector<uint16_t> ids = pidsOf(b);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x802A), kind == 2 ? 1 : 0);
        DISCBuiltinTopicPublicationData *received = publication();
        ASSERT_EQ(read(b, received), 1) << logtest::allLogged();
        EXPECT_EQ(received->parameter->common.reliabilityQosPolicy.exactKindMatch, kind == 2 ? 1 : 0);
    }
    /* From another vendor the flag is not interpreted. */
    DISCBuiltinTopicPublicationData *received = publication();
    // The same id from vendor 0x0110 has no effect: the list is still accepted and the flag stays
    // at its default of 0. The vendor id stands before the flag here.
    ASSERT_EQ(read(ListBuilder().vendor(0x0110).guid(0x005A, 1, kWriterObjectId).param(0x802A, {1}).end(), received),
              1);
    EXPECT_EQ(received->parameter->common.reliabilityQosPolicy.exactKindMatch, 0);
}

// Like PublicationRow, but with a list of ids, because one change can need two parameters: locator
// encapsulations travel in a vendor parameter beside the plain locator.
struct SubscriptionRow {
    const char *name;
    std::vector<uint16_t> pids;
    std::function<void(PRESPsSubscriptionParameter &)> change;
};

// Runs each row in both byte orders and checks that the ids named by the row are present and that
// the record reads back equal. Only presence is tested here; what a default subscription writes is
// fixed by the id list in DefaultEndpointsAnnounceOnlyTheMinimalParameters.
TEST_F(EndpointParameterListTest, EverySubscriptionParameterIsWrittenOnlyWhenChangedAndReadBackEqual)
{
    const std::vector<SubscriptionRow> rows = {
        {"multicast",
         {0x0030},
         [](auto &p) {
             p.multicastLocator.kind = 1;
             p.multicastLocator.port = 7400;
             p.multicastLocator.address[15] = 9;
         }},
        {"multicast encapsulations",
         {0x0030, 0x8008},
         [](auto &p) {
             p.multicastLocator.kind = 1;
             p.multicastLocator.port = 7401;
             // The plain 0x0030 carries no encapsulations, so a locator that has some is written a
             // second time as 0x8008 with the count and ids. The reader matches the two by locator
             // and merges the ids into the one it already holds.
             p.multicastLocator.encapsulationCount = 2;
             p.multicastLocator.encapsulations[0] = 1;
             p.multicastLocator.encapsulations[1] = 3;
         }},
        {"unicast encapsulations",
         {0x002F, 0x8007},
         [](auto &p) {
             p.common.unicastLocator.count = 1;
             // A reader that finds a locator in the list leaves isDefault at 0, so the local
             // record is set the same way to describe the same state.
             p.common.unicastLocator.isDefault = 0;
             p.common.unicastLocator.locators[0].kind = 1;
             p.common.unicastLocator.locators[0].port = 7410;
             p.common.unicastLocator.locators[0].encapsulationCount = 1;
             p.common.unicastLocator.locators[0].encapsulations[0] = 2;
         }},
        {"reliability", {0x001A}, [](auto &p) { p.common.reliabilityQosPolicy.kind = 2; }},
        {"minimum separation",
         {0x0004},
         [](auto &p) {
             p.minimumSeparation = {1, 0};
         }},
        {"durability", {0x001D}, [](auto &p) { p.common.durabilityQosPolicy.kind = 2; }},
        {"direct communication", {0x8011}, [](auto &p) { p.common.durabilityQosPolicy.directCommunication = 0; }},
        {"ownership", {0x001F}, [](auto &p) { p.common.ownershipKind = 1; }},
        {"highest offered scope", {0x0021, 0x800C}, [](auto &p) { p.common.presentationQosPolicy.accessScope = 3; }},
        {"destination order", {0x0025}, [](auto &p) { p.common.destinationOrderQosPolicy.kind = 1; }},
        {"user data",
         {0x002C},
         [](auto &p) {
             p.common.userDataQosPolicy = {4, 4, g_octets};
         }},
        {"virtual guid",
         {0x8002},
         [](auto &p) {
             p.common.virtualGuid = {9, 9, 9, 0x107};
         }},
        {"expects virtual heartbeats", {0x8009}, [](auto &p) { p.expectsVirtualHB = 0; }},
        {"type consistency", {0x0074}, [](auto &p) { p.typeConsistency.ignoreMemberNames = 1; }},
        {"property change epoch", {0x8015}, [](auto &p) { p._propertyChangeEpoch = INT64_C(0x100000002); }},
        {"related writer",
         {0x0081},
         [](auto &p) {
             p.common.relatedEndpointGuid = {4, 4, 4, 0x102};
         }},
        {"type properties", {0x802B}, [](auto &p) { p.common.typeProperties = 1; }},
    };
    for (bool le : {true, false}) {
        for (const SubscriptionRow &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (le ? " LE" : " BE"));
            logtest::clearCaptured();
            DISCBuiltinTopicSubscriptionData *local = subscription();
            row.change(*local->parameter);
            const Bytes b = write(local, le);
            const std::vector<uint16_t> ids = pidsOf(b);
            for (uint16_t pid : row.pids) {
                EXPECT_NE(std::find(ids.begin(), ids.end(), pid), ids.end()) << std::hex << pid;
            }
            DISCBuiltinTopicSubscriptionData *received = subscription();
            ASSERT_EQ(read(b, received), 1) << logtest::allLogged();
            EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_compare(local, received, 1), 0)
                << logtest::allLogged();
            const PRESPsSubscriptionParameter &r = *received->parameter;
            const PRESPsSubscriptionParameter &l = *local->parameter;
            // These members are compared one by one in addition to the record comparison above, so
            // a loss in them is reported by member.
            EXPECT_EQ(r.multicastLocator.kind, l.multicastLocator.kind);
            EXPECT_EQ(r.multicastLocator.encapsulationCount, l.multicastLocator.encapsulationCount);
            EXPECT_EQ(r.common.unicastLocator.locators[0].encapsulationCount,
                      l.common.unicastLocator.locators[0].encapsulationCount);
            EXPECT_EQ(r.common.presentationQosPolicy.accessScope, l.common.presentationQosPolicy.accessScope);
            // The row's epoch has 1 in its high half and 2 in its low half. If the two words were
            // exchanged in one of the byte orders, it would come back as 0x200000001 and fail
            // here.
            EXPECT_EQ(r._propertyChangeEpoch, l._propertyChangeEpoch);
            EXPECT_EQ(r.expectsVirtualHB, l.expectsVirtualHB);
            EXPECT_EQ(r.common.durabilityQosPolicy.directCommunication,
                      l.common.durabilityQosPolicy.directCommunication);
        }
    }
}

TEST_F(EndpointParameterListTest, VendorSpecificIdsAreReadOnlyFromOurVendors)
{
    const uint16_t other = 0x0102;
    // The list starts with another vendor's id and ends with ours. Were the last vendor id to win,
    // 0x8003 would be taken and the service kind would read 2 and not 0.
    const Bytes list = ListBuilder()
                           .vendor(other)
                           .guid(0x005A, 1, kWriterObjectId)
                           .word(0x8003, 2)
                           .word(0x800B, 1)
                           .vendor(MIG_RTPS_VENDOR_OWN)
                           .end();
    DISCBuiltinTopicPublicationData *p = publication();
    ASSERT_EQ(read(list, p), 1);
    EXPECT_EQ(p->parameter->common.serviceQosPolicy.kind, 0);
    // Id 0x800B is the exception for publications: the acknowledgment kind is taken here although
    // the list comes from another vendor. The subscription reader below ignores the same parameter
    // and leaves 0.
    EXPECT_EQ(p->parameter->common.reliabilityQosPolicy.acknowledgmentKind, 1);
    /* The list's first vendor id rules; a later one is ignored. */
    EXPECT_EQ(p->parameter->common.vendorId, other);

    const Bytes subList = ListBuilder()
                              .vendor(other)
                              .guid(0x005A, 1, kReaderObjectId)
                              .word(0x8003, 2)
                              .word(0x800B, 1)
                              .word(0x800C, 3)
                              .end();
    DISCBuiltinTopicSubscriptionData *s = subscription();
    ASSERT_EQ(read(subList, s), 1);
    EXPECT_EQ(s->parameter->common.serviceQosPolicy.kind, 0);
    EXPECT_EQ(s->parameter->common.reliabilityQosPolicy.acknowledgmentKind, 0);
    // 0x800C carries the highest offered access scope, which has meaning only from our vendors, so
    // the scope stays at its default although the list says 3.
    EXPECT_EQ(s->parameter->common.presentationQosPolicy.accessScope, 0);
}

TEST_F(EndpointParameterListTest, UnknownIdsAreSkippedUnlessTheyMustBeUnderstood)
{
    // One sample serves all the publication lists here, including those after a refusal: a refused
    // read leaves it fit to be read into again.
    DISCBuiltinTopicPublicationData *p = publication();
    ASSERT_EQ(read(ListBuilder().guid(0x005A, 1, kWriterObjectId).word(0x0FF0, 1).end(), p), 1);
    EXPECT_EQ(p->parameter->common.unknownMustUnderstand, 0);
    /* An endpoint with a parameter it must understand and we do not is
     * refused rather than matched as if the parameter were absent. */
    EXPECT_EQ(read(ListBuilder().guid(0x005A, 1, kWriterObjectId).word(0x4FF0, 1).end(), p), 0);
    // 0x4FF0 is 0x0FF0 with the must-understand bit 0x4000. The message names the id without the
    // bit.
    EXPECT_TRUE(logtest::logged("Parameter Id 0x00000FF0.")) << logtest::allLogged();
    /* A subscription-only id is unknown to a publication. */
    EXPECT_EQ(read(ListBuilder().guid(0x005A, 1, kWriterObjectId).word(0x4018, 7).end(), p), 0);
    DISCBuiltinTopicSubscriptionData *s = subscription();
    EXPECT_EQ(read(ListBuilder().guid(0x005A, 1, kReaderObjectId).word(0x4FF0, 1).end(), s), 0);
    /* Known ids are read whatever their must-understand bit. */
    ASSERT_EQ(read(ListBuilder().guid(0x005A, 1, kReaderObjectId).word(0x4018, 7).end(), s), 1);
    // 0x4018 is the known id 0x0018 with the bit set. For a subscription the bit changes nothing
    // and the value 7 is stored, while the same parameter made the publication list above fail.
    EXPECT_EQ(s->parameter->recvQueueSize, 7);
}

/* A crafted list and what reading it must give: refused, or a record that
 * a write-back carries whole (read, written, read again: equal). */
struct CraftedList {
    const char *name;
    bool subscription;
    // Built when the row runs and not when the table is made. The lambdas may capture the list
    // helpers by reference, since those live as long as the table.
    std::function<Bytes()> list;
    // Refusal is the expected result; such a row ends after the read, with no check and no
    // write-back.
    bool refused;
    /* On the record read (either kind's common part and the publication
     * when there is one). */
    std::function<void(const DISCBuiltinEndpointParameter &, const PRESPsPublicationParameter *)> check;
};

// Twelve zero octets where a TypeObject should be. The reader takes them as no TypeObject at all
// and accepts the rest of the list.
Bytes zeroTypeObject() { return Bytes(12, 0); }

TEST_F(EndpointParameterListTest, CraftedListsAreRefusedOrSurviveAWriteBack)
{
    /* A writer endpoint whose pools hold TypeObjects. */
    DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub_);
    // The small limits leave TypeObjects at 0, so the endpoint is attached again with room for
    // them. The limits are set before info() reads them, and the old endpoint goes while none of
    // its samples are out.
    limits_.typeObjectMaxSerializedLength = 4096;
    limits_.typeObjectMaxDeserializedLength = 8192;
    PRESTypePluginEndpointInfo pi = info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION);
    pub_ =
        (DISCBuiltinTopicPublicationDataPluginEndpointData *)DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(
            participant_, &pi, 1, nullptr);
    ASSERT_NE(pub_, nullptr);
    ASSERT_NE(pub_->pools->endpointDataPool.typeObjectFactory, nullptr);
    using Common = DISCBuiltinEndpointParameter;
    using Pub = const PRESPsPublicationParameter *;
    // Starts a list with a valid GUID. Each call returns a new builder, so one row's parameters
    // cannot end up in another's list.
    const auto pubList = [] { return ListBuilder().guid(0x005A, 1, kWriterObjectId); };
    const auto subList = [] { return ListBuilder().guid(0x005A, 1, kReaderObjectId); };
    const std::vector<CraftedList> rows = {
        {"two endpoint GUIDs", false,
         [] { return ListBuilder().guid(0x005A, 1, kWriterObjectId).guid(0x005A, 9, kWriterObjectId).end(); }, true,
         nullptr},
        {"two endpoint GUIDs (subscription)", true,
         [] { return ListBuilder().guid(0x005A, 1, kReaderObjectId).guid(0x005A, 1, kReaderObjectId).end(); }, true,
         nullptr},
        {"no endpoint GUID", false, [] { return ListBuilder().word(0x0013, 4).end(); }, true, nullptr},
        {"no endpoint GUID (subscription)", true, [] { return ListBuilder().word(0x0018, 4).end(); }, true, nullptr},
        {"strength under shared ownership", false, [&] { return pubList().word(0x0006, 7).end(); }, false,
         [](const Common &, Pub p) { EXPECT_EQ(p->strength, 0); }},
        {"strength under exclusive ownership", false, [&] { return pubList().word(0x0006, 7).word(0x001F, 1).end(); },
         false, [](const Common &, Pub p) { EXPECT_EQ(p->strength, 7); }},
        {"security attributes with a top bit", false,
         [&] { return pubList().vendor(MIG_RTPS_VENDOR_OWN).word(0x8018, 0x40000001u).end(); }, false,
         [](const Common &c, Pub) { EXPECT_EQ(c.orxSecurityAttributes, 0x80000000u); }},
        {"security attributes", true,
         [&] { return subList().vendor(MIG_RTPS_VENDOR_OWN).word(0x8018, 0x00000005u).end(); }, false,
         [](const Common &c, Pub) { EXPECT_EQ(c.orxSecurityAttributes, 5u); }},
        {"cipher mask without security info", false, [&] { return pubList().word(0x1013, 3).end(); }, false,
         [](const Common &c, Pub) { EXPECT_EQ(c.securityAlgorithmInfo.required, 0u); }},
        {"cipher mask before the security info asking for it", true,
         [&] {
             // The mask comes first and the security info that asks for it second, so the mask can
             // be judged only once the whole list has been read. The four octets 18 00 00 80 are
             // the little-endian word 0x80000018.
             return subList().word(0x1013, 3).param(0x1004, {0x18, 0, 0, 0x80, 0, 0, 0, 0}).end();
         },
         false,
         [](const Common &c, Pub) {
             // The mask given replaces the required set, while the supported set, which the list
             // does not mention, stays at all ones.
             EXPECT_EQ(c.securityAlgorithmInfo.required, 3u);
             EXPECT_EQ(c.securityAlgorithmInfo.supported, 0xFFFFFFFFu);
         }},
        {"security info asking for a cipher mask not given", false,
         [&] {
             // The same security info without a mask: the required set then reads as all ones,
             // unlike the row above it, where a mask nobody asks for reads as 0.
             return pubList().param(0x1004, {0x18, 0, 0, 0x80, 0, 0, 0, 0}).end();
         },
         false, [](const Common &c, Pub) { EXPECT_EQ(c.securityAlgorithmInfo.required, 0xFFFFFFFFu); }},
        {"our vendor id after our vendor's ids", false,
         [] {
             return ListBuilder()
                 .guid(0x005A, 1, kWriterObjectId)
                 .word(0x8003, 2)
                 .param(0x8000, {7, 1, 0, 0})
                 .vendor(MIG_RTPS_VENDOR_OWN)
                 .end();
         },
         false,
         [](const Common &c, Pub) {
             // Ids of our vendor that arrive before any vendor id still count once the list turns
             // out to be ours. The next row is the reverse: when the vendor id that follows is
             // another's, the service kind is back at 0.
             EXPECT_EQ(c.serviceQosPolicy.kind, 2);
             EXPECT_EQ(c.productVersion.major, 7);
         }},
        {"another vendor's id after ids of ours", true,
         [] { return ListBuilder().guid(0x005A, 1, kReaderObjectId).word(0x8003, 2).vendor(0x0102).end(); }, false,
         [](const Common &c, Pub) { EXPECT_EQ(c.serviceQosPolicy.kind, 0); }},
        {"a TypeObject of zeros", false, [&] { return pubList().param(0x0072, zeroTypeObject()).end(); }, false,
         [](const Common &c, Pub) { EXPECT_EQ(c.typeObjectV1, nullptr); }},
        {"access scope 3 in the presentation parameter", false,
         [&] {
             // The first word is the access scope, 3, and the next octet the coherent access flag.
             // Scope 3 is not accepted in this parameter and falls back to 0, but the flag beside
             // it is kept. The highest offered scope travels in 0x800C instead.
             return pubList().param(0x0021, {3, 0, 0, 0, 1, 0, 0, 0}).end();
         },
         false,
         [](const Common &c, Pub) {
             EXPECT_EQ(c.presentationQosPolicy.accessScope, 0);
             EXPECT_EQ(c.presentationQosPolicy.coherentAccess, 1);
         }},
        {"an all-zero virtual GUID", false,
         [] {
             // Sixteen zero octets count as no virtual GUID, so the endpoint's own GUID takes its
             // place and the host reads 1.
             return ListBuilder()
                 .vendor(MIG_RTPS_VENDOR_OWN)
                 .guid(0x005A, 1, kWriterObjectId)
                 .param(0x8002, Bytes(16, 0))
                 .end();
         },
         false, [](const Common &c, Pub) { EXPECT_EQ(c.virtualGuid.hostId, 1u); }},
        {"a group virtual GUID outside group access scope", false,
         [] {
             // No presentation parameter, so the access scope is at its default and the group
             // virtual GUID is dropped. The next row differs by giving scope 2 first, and there
             // the host 5 is kept.
             return ListBuilder()
                 .vendor(MIG_RTPS_VENDOR_OWN)
                 .guid(0x005A, 1, kWriterObjectId)
                 .guid(0x800D, 5, 0x1C1)
                 .end();
         },
         false, [](const Common &, Pub p) { EXPECT_EQ(p->groupVirtualGuid.hostId, 0u); }},
        {"a group virtual GUID under group access scope", false,
         [] {
             return ListBuilder()
                 .vendor(MIG_RTPS_VENDOR_OWN)
                 .guid(0x005A, 1, kWriterObjectId)
                 .param(0x0021, {2, 0, 0, 0, 0, 0, 0, 0})
                 .guid(0x800D, 5, 0x1C1)
                 .end();
         },
         false, [](const Common &, Pub p) { EXPECT_EQ(p->groupVirtualGuid.hostId, 5u); }},
        {"an exact kind match of best effort", false,
         [] {
             // Reliability kind 1 is best effort, and under it the exact-match flag is cleared on
             // reading. Otherwise the write-back, which sends the flag only with a reliable kind,
             // would lose it and the records would differ.
             return ListBuilder()
                 .vendor(MIG_RTPS_VENDOR_OWN)
                 .guid(0x005A, 1, kWriterObjectId)
                 .param(0x001A, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                 .param(0x802A, {1})
                 .end();
         },
         false, [](const Common &c, Pub) { EXPECT_EQ(c.reliabilityQosPolicy.exactKindMatch, 0); }},
        {"two locator filter lists", false,
         [] {
             // The same parameter twice in one list. The list is accepted, and the buffer count in
             // TearDown shows whether the first value's buffer went back when the second one was
             // read.
             Bytes filters;
             for (uint32_t w : {1u, 0u, 0u, 0u}) disctest::append32(filters, w, true);
             return ListBuilder()
                 .vendor(MIG_RTPS_VENDOR_OWN)
                 .guid(0x005A, 1, kWriterObjectId)
                 .param(0x8006, filters)
                 .param(0x8006, filters)
                 .end();
         },
         false, nullptr},
        {"two content filters", true,
         [] {
             Bytes filter;
             // Each string is a length that counts the terminator, then the text, and each starts
             // on a four-octet boundary, hence the pad4 before it. "cf" takes 4 + 3 = 7 octets and
             // is padded to 8; the next three strings end at 19, 31 and 42.
             for (const char *text : {"cf", "Square", "DDSSQL", "x > 1"}) {
                 disctest::pad4(filter);
                 disctest::append32(filter, (uint32_t)strlen(text) + 1, true);
                 filter.insert(filter.end(), text, text + strlen(text) + 1);
             }
             disctest::pad4(filter);
             // The padded strings reach 44 octets and this zero word makes 48, well within the
             // content filter limit of 128.
             disctest::append32(filter, 0, true);
             return ListBuilder().guid(0x005A, 1, kReaderObjectId).param(0x0035, filter).param(0x0035, filter).end();
         },
         false, nullptr},
        {"just XCDR as data representation", true,
         [&] {
             return subList().param(0x0073, {1, 0, 0, 0, 0, 0, 0, 0}).end();
         },
         false, nullptr},
    };
    for (const CraftedList &row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes list = row.list();
        if (row.subscription) {
            DISCBuiltinTopicSubscriptionData *s = subscription();
            const int32_t got = read(list, s);
            EXPECT_EQ(got, row.refused ? 0 : 1);
            // An accepted list that should have been refused has already failed the expectation
            // above, so it stops here too instead of adding failures from the write-back.
            if (got != 1 || row.refused) {
                continue;
            }
            if (row.check) {
                row.check(s->parameter->common, nullptr);
            }
            DISCBuiltinTopicSubscriptionData *again = subscription();
            // The record is written and read into a second sample. Equality shows that reading put
            // the record into a form the writer can express: a member kept by the reader but left
            // out by the writer would show up as a difference.
            ASSERT_EQ(read(write(s), again), 1);
            EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_compare(s, again, 0), 0);
        } else {
            DISCBuiltinTopicPublicationData *p = publication();
            const int32_t got = read(list, p);
            EXPECT_EQ(got, row.refused ? 0 : 1);
            if (got != 1 || row.refused) {
                continue;
            }
            if (row.check) {
                row.check(p->parameter->common, p->parameter);
            }
            DISCBuiltinTopicPublicationData *again = publication();
            ASSERT_EQ(read(write(p), again), 1);
            EXPECT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_compare(p, again, 0), 0);
        }
    }
}

// The key reader is stricter than the sample reader: it accepts a single GUID and the sentinel. A
// second GUID, even a valid one, is refused, since a disposal must name one endpoint.
TEST_F(EndpointParameterListTest, AKeyListHoldsExactlyOneGuid)
{
    const struct {
        const char *name;
        Bytes list;
        int32_t result;
    } cases[] = {
        {"one", ListBuilder().guid(0x005A, 4, kWriterObjectId).end(), 1},
        {"two", ListBuilder().guid(0x005A, 4, kWriterObjectId).guid(0x005A, 5, kWriterObjectId).end(), 0},
        {"none", ListBuilder().end(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A bare record on the stack, with no parameter buffers, is enough here because a key read
        // fills in just the GUID.
        DISCBuiltinTopicPublicationData back{};
        void *sample = &back;
        StreamOver in(c.list, true);
        EXPECT_EQ(
            DISCBuiltinTopicPublicationDataPlugin_deserializeKey(pub_, &sample, nullptr, &in.stream, 1, 1, nullptr),
            c.result);
        // The GUID is looked at only after a successful read; these cases make no claim about what
        // a refused key list leaves in the record.
        if (c.result == 1) {
            EXPECT_EQ(back.guid.hostId, 4u);
        }
    }
}

TEST_F(EndpointParameterListTest, TheGuidKindMustMatchTheListAndSetsTheVirtualGuid)
{
    DISCBuiltinTopicPublicationData *p = publication();
    EXPECT_EQ(read(ListBuilder().guid(0x005A, 1, kReaderObjectId).end(), p), 0);
    EXPECT_TRUE(logtest::logged("does not correspond to a writer")) << logtest::allLogged();
    DISCBuiltinTopicSubscriptionData *s = subscription();
    EXPECT_EQ(read(ListBuilder().guid(0x005A, 1, kWriterObjectId).end(), s), 0);
    EXPECT_TRUE(logtest::logged("does not correspond to a reader"));

    // With no virtual GUID in the list the endpoint's own takes its place, so the host reads 5.
    ASSERT_EQ(read(ListBuilder().guid(0x005A, 5, kWriterObjectId).end(), p), 1);
    EXPECT_EQ(p->parameter->common.virtualGuid.hostId, 5u);
    // An explicit virtual GUID must win wherever it stands. Here it comes before the endpoint
    // GUID, so the reader may not overwrite it when the endpoint GUID arrives; the next list has
    // the opposite order. Hosts 7 and 8 differ so that a leftover from the first read can't pass
    // for the second.
    ASSERT_EQ(
        read(ListBuilder().vendor(MIG_RTPS_VENDOR_OWN).guid(0x8002, 7, 1).guid(0x005A, 5, kWriterObjectId).end(), p),
        1);
    EXPECT_EQ(p->parameter->common.virtualGuid.hostId, 7u);
    ASSERT_EQ(
        read(ListBuilder().vendor(MIG_RTPS_VENDOR_OWN).guid(0x005A, 5, kWriterObjectId).guid(0x8002, 8, 1).end(), p),
        1);
    EXPECT_EQ(p->parameter->common.virtualGuid.hostId, 8u);
}

TEST_F(EndpointParameterListTest, LocatorsBeyondTheListAreSkippedWithAWarning)
{
    ListBuilder b;
    b.guid(0x005A, 1, kReaderObjectId);
    // Seventeen locators, one more than the list holds. The first sixteen are kept and the last is
    // dropped with the warning, while the announcement as a whole is still accepted.
    for (uint32_t i = 0; i < 17; ++i) b.locator(0x002F, 7400 + i, (uint8_t)i);
    DISCBuiltinTopicSubscriptionData *s = subscription();
    ASSERT_EQ(read(b.end(), s), 1);
    EXPECT_EQ(s->parameter->common.unicastLocator.count, 16);
    EXPECT_EQ(s->parameter->common.unicastLocator.isDefault, 0);
    EXPECT_EQ(logtest::countLogged("sent a number of unicast locators"), 1) << logtest::allLogged();

    /* Encapsulations of a known locator are copied into it; a new one is
     * appended while there is room. */
    logtest::clearCaptured();
    ListBuilder e;
    // The 0x8007 locator has the same kind, port and address as the plain one before it, so its
    // two encapsulations are merged into slot 0 and no new slot is used.
    e.vendor(MIG_RTPS_VENDOR_OWN).guid(0x005A, 1, kReaderObjectId).locator(0x002F, 7400, 1).locator(0x8007, 7400, 1, 2);
    // Sixteen unknown locators meet fifteen free slots: ports 8000 to 8014 are appended from slot
    // 1 on, and 8015 is dropped, which is the one warning counted below.
    for (uint32_t i = 0; i < 16; ++i) e.locator(0x8007, 8000 + i, 2, 1);
    // A subscription has one multicast locator. Port 7500 takes it and 7501 only causes a warning;
    // the three encapsulations that follow match 7500 and are merged into it.
    e.locator(0x0030, 7500, 3).locator(0x0030, 7501, 3).locator(0x8008, 7500, 3, 3);
    ASSERT_EQ(read(e.end(), s), 1);
    const DISCBuiltinEndpointLocatorList &u = s->parameter->common.unicastLocator;
    EXPECT_EQ(u.count, 16);
    EXPECT_EQ(u.locators[0].encapsulationCount, 2u);
    EXPECT_EQ(u.locators[1].port, 8000u);
    EXPECT_EQ(s->parameter->multicastLocator.port, 7500u);
    EXPECT_EQ(s->parameter->multicastLocator.encapsulationCount, 3u);
    EXPECT_EQ(logtest::countLogged("sent a number of unicast locators"), 1);
    EXPECT_EQ(logtest::countLogged("sent a number of multicast locators"), 1);
}

/* A peer announcing 2,200 unicast and ten multicast locators for one
 * endpoint costs one line per list, and a locator of a kind no transport
 * has is skipped rather than kept. */
TEST_F(EndpointParameterListTest, ALocatorFloodCostsOneLinePerListAndUnknownKindsAreSkipped)
{
    // A locator of kind 77 is placed first, so that if it were kept it would take slot 0 and the
    // port check below would see 7300.
    ListBuilder b;
    b.guid(0x005A, 1, kReaderObjectId).locator(0x002F, 7300, 9, -1, 77);
    // The address octet repeats after 256 locators, but the ports run from 10000 to 12199, so no
    // two locators are equal and none can be merged with another.
    for (uint32_t i = 0; i < 2200; ++i) b.locator(0x002F, 10000 + i, (uint8_t)i);
    for (uint32_t i = 0; i < 10; ++i) b.locator(0x0030, 7500 + i, 3);
    DISCBuiltinTopicSubscriptionData *s = subscription();
    ASSERT_EQ(read(b.end(), s), 1);
    const DISCBuiltinEndpointLocatorList &u = s->parameter->common.unicastLocator;
    EXPECT_EQ(u.count, 16);
    EXPECT_EQ(u.locators[0].port, 10000u) << "the locator of unknown kind is not kept";
    EXPECT_EQ(s->parameter->multicastLocator.port, 7500u);
    EXPECT_EQ(logtest::countLogged("sent a number of unicast locators"), 1) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged("sent a number of multicast locators"), 1);
    EXPECT_EQ(logtest::countLogged("locator of unknown kind 77"), 1);
}

/* A read into a sample that held more locators leaves only its own: the
 * slots an earlier read filled are back at the invalid locator, in either
 * byte order. */
TEST_F(EndpointParameterListTest, ALaterReadLeavesNoLocatorOfAnEarlierOne)
{
    for (const bool le : {true, false}) {
        SCOPED_TRACE(le ? "little endian" : "big endian");
        DISCBuiltinTopicPublicationData *p = publication();
        ListBuilder many(le);
        many.guid(0x005A, 1, kWriterObjectId);
        // Fills every slot, so the shorter lists that follow must clear what this read left
        // behind.
        for (uint32_t i = 0; i < 16; ++i) many.locator(0x002F, 7400 + i, (uint8_t)(i + 1));
        ASSERT_EQ(read(many.end(), p), 1);
        ASSERT_EQ(p->parameter->common.unicastLocator.count, 16);

        ListBuilder one(le);
        // The parameters after the locator show that reading went on correctly in this byte order.
        // Ownership 1 is needed beside the strength, which would otherwise be read as 0.
        one.guid(0x005A, 1, kWriterObjectId).locator(0x002F, 9000, 42).word(0x001F, 1).word(0x0006, 7);
        ASSERT_EQ(read(one.end(), p), 1);
        const DISCBuiltinEndpointLocatorList &u = p->parameter->common.unicastLocator;
        EXPECT_EQ(u.count, 1);
        EXPECT_EQ(u.isDefault, 0);
        EXPECT_EQ(u.locators[0].port, 9000u);
        EXPECT_EQ(u.locators[0].address[15], 42);
        EXPECT_EQ(p->parameter->strength, 7);
        // The state of an unused slot: kind -1 and all else zero. Members are checked by name
        // rather than the whole struct with memcmp, so padding and the encapsulation ids beyond
        // the count play no part.
        const auto invalid = [](const ORXNetioLocator &l) {
            const uint8_t zero[sizeof(l.address)] = {};
            return l.kind == -1 && memcmp(l.address, zero, sizeof(zero)) == 0 && l.hostname == nullptr && l.port == 0 &&
                   l.encapsulationCount == 0 && l.disabled == 0;
        };
        for (int i = 1; i < DISC_BUILTIN_ENDPOINT_LOCATOR_MAX; ++i) {
            EXPECT_TRUE(invalid(u.locators[i])) << "slot " << i;
        }

        // No locators at all: slot 0 is reset too and isDefault returns to 1. The reference u
        // points into the sample's record, so it shows the new read without being taken again.
        ASSERT_EQ(read(ListBuilder(le).guid(0x005A, 1, kWriterObjectId).end(), p), 1);
        EXPECT_EQ(u.count, 0);
        EXPECT_EQ(u.isDefault, 1);
        EXPECT_TRUE(invalid(u.locators[0]));
    }
}

TEST_F(EndpointParameterListTest, ReadersExpectingInlineQosAreRefusedAndLoggedOnce)
{
    // Each case uses its own host word, 0x51 to 0x53, so the once-per-reader logging treats them
    // as different readers.
    const Bytes list = ListBuilder().guid(0x005A, 0x51, kReaderObjectId).param(0x0043, {1}).end();
    DISCBuiltinTopicSubscriptionData *s = subscription();
    EXPECT_EQ(read(list, s), 0);
    EXPECT_EQ(read(list, s), 0);
    // Two refusals of the same reader may add one line at most. The refusals themselves are not
    // limited: both reads return 0.
    EXPECT_LE(logtest::countLogged("expects in-line QoS"), 1);
    const Bytes other = ListBuilder().guid(0x005A, 0x52, kReaderObjectId).param(0x0043, {1}).end();
    EXPECT_EQ(read(other, s), 0);
    EXPECT_TRUE(logtest::logged("0x00000052"));
    // The parameter is present but its flag is 0, so the reader doesn't expect in-line QoS and is
    // accepted. The value refuses the list, not the id.
    EXPECT_EQ(read(ListBuilder().guid(0x005A, 0x53, kReaderObjectId).param(0x0043, {0}).end(), s), 1);
}

TEST_F(EndpointParameterListTest, TopicQuerySessionCountsAboveTheLocalMaximumAreRefused)
{
    DISCBuiltinTopicPublicationData *p = publication();
    // The last two depths are negative as 32-bit signed numbers, so a check for being above the
    // maximum alone would let them through. With 0 and the maximum itself accepted, the valid
    // range is closed at both ends.
    for (const auto &[depth, ok] :
         std::vector<std::pair<uint32_t, int32_t>>{{0, 1},
                                                   {DISC_BUILTIN_TOPIC_QUERY_SESSION_MAX, 1},
                                                   {DISC_BUILTIN_TOPIC_QUERY_SESSION_MAX + 1, 0},
                                                   {0x80000000u, 0},
                                                   {0xFFFFFFFFu, 0}}) {
        Bytes v = {1, 0, 0, 0};
        disctest::append32(v, depth, true);
        EXPECT_EQ(
            read(ListBuilder().vendor(MIG_RTPS_VENDOR_OWN).guid(0x005A, 1, kWriterObjectId).param(0x8014, v).end(), p),
            ok)
            << depth;
        if (ok) {
            EXPECT_EQ(p->parameter->topicQueryPublicationProperty.sessionDepth, (int32_t)depth);
            EXPECT_EQ(p->parameter->topicQueryPublicationProperty.enable, 1);
        }
    }
}

TEST_F(EndpointParameterListTest, TypeCodesAreReadOnlyFromVersionsThatSendThem)
{
    // Octets that can't be decoded as a TypeCode, so an attempt to read them leaves a log message.
    // That message is how the test tells an attempt from a parameter skipped.
    const Bytes garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    struct Case {
        uint16_t vendor;
        Bytes version;
        bool attempted;
    };
    // For our own vendor the limit lies between 4.2.99 and 4.2.100, and 4.3.0 shows that the parts
    // are compared in order and not one by one. The second vendor is read whatever its version,
    // here 0.0.0; any high version of another vendor, here 9.0.0, does not help.
    for (const Case &c : std::vector<Case>{{MIG_RTPS_VENDOR_OWN, {4, 2, 99, 0}, false},
                                           {MIG_RTPS_VENDOR_OWN, {4, 2, 100, 0}, true},
                                           {MIG_RTPS_VENDOR_OWN, {4, 3, 0, 0}, true},
                                           {MIG_RTPS_VENDOR_TAMRI, {0, 0, 0, 0}, true},
                                           {0x0102, {9, 0, 0, 0}, false}}) {
        logtest::clearCaptured();
        DISCBuiltinTopicPublicationData *p = publication();
        const Bytes list = ListBuilder()
                               .vendor(c.vendor)
                               .param(0x8000, c.version)
                               .guid(0x005A, 1, kWriterObjectId)
                               .param(0x8004, garbage)
                               .end();
        // A TypeCode that can't be read does not refuse the endpoint: the list is accepted in
        // every case and the TypeCode just stays null.
        EXPECT_EQ(read(list, p), 1);
        EXPECT_EQ(logtest::logged("Problems receiving type code"), c.attempted) << logtest::allLogged();
        EXPECT_EQ(p->parameter->common.typeCode, nullptr);
    }
}

TEST_F(EndpointParameterListTest, ABadContentFilterIsClearedAndReadingGoesOn)
{
    Bytes filter;
    disctest::appendString(filter, "", true); /* empty name: refused */
    DISCBuiltinTopicSubscriptionData *s = subscription();
    // The queue size after the filter shows that the reader moves on by the parameter's announced
    // length and not by how far the failed filter read got.
    ASSERT_EQ(read(ListBuilder().guid(0x005A, 1, kReaderObjectId).param(0x0035, filter).word(0x0018, 9).end(), s), 1);
    EXPECT_TRUE(logtest::logged("Content filter could not be deserialized")) << logtest::allLogged();
    EXPECT_EQ(s->parameter->contentFilterProperty.contentFilterName, nullptr);
    EXPECT_EQ(s->parameter->recvQueueSize, 9);
}

TEST_F(EndpointParameterListTest, KeysAndKeyHashesAreTheEndpointGuid)
{
    DISCBuiltinTopicPublicationData *p = publication();
    // The octets count up from 1 to 15 and end in 2, the writer kind. Any swap of octets or words
    // in the key hash would then break the sequence checked below.
    p->guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F02u};
    MIGRtpsKeyHash expected{};
    ASSERT_EQ(DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash(pub_, &expected, p, 0), 1);
    EXPECT_EQ(expected.length, 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(expected.value[i], i + 1 == 16 ? 2 : i + 1);
    for (bool le : {true, false}) {
        const Bytes b = write(p, le);
        // The hash is taken from the full sample in each byte order and must equal the one taken
        // from the record, because GUID octets do not depend on the list's order.
        StreamOver in(b, true);
        MIGRtpsKeyHash hash{};
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash(pub_, &in.stream, &hash, 1, nullptr),
                  1);
        EXPECT_EQ(0, std::memcmp(hash.value, expected.value, 16));
        EXPECT_EQ(hash.length, 16u);

        // Sixty-four octets are plenty for a key list: encapsulation header 4, GUID parameter 4 +
        // 16 and sentinel 4 make 28.
        StreamOver key(64, le);
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPlugin_serializeKey(pub_, p, &key.stream, 1, 0, 1, nullptr), 1);
        EXPECT_EQ(pidsOf(key.written()), (std::vector<uint16_t>{0x005A, 0x0001}));
        DISCBuiltinTopicPublicationData back{};
        void *sample = &back;
        StreamOver keyIn(key.written(), true);
        ASSERT_EQ(
            DISCBuiltinTopicPublicationDataPlugin_deserializeKey(pub_, &sample, nullptr, &keyIn.stream, 1, 1, nullptr),
            1);
        EXPECT_EQ(back.guid.instanceId, p->guid.instanceId);
    }
    /* A key list with anything besides the GUID fails. */
    DISCBuiltinTopicSubscriptionData back{};
    void *sample = &back;
    // A valid reader GUID followed by a parameter that a full sample may carry. In a key list the
    // extra parameter is enough for a refusal.
    StreamOver extra(ListBuilder().guid(0x005A, 1, kReaderObjectId).word(0x0018, 1).end(), true);
    EXPECT_EQ(
        DISCBuiltinTopicSubscriptionDataPlugin_deserializeKey(sub_, &sample, nullptr, &extra.stream, 1, 1, nullptr), 0);
    /* Other encapsulations and lists without the GUID have no key hash. */
    for (const Bytes &b : {Bytes{0x00, 0x01, 0x00, 0x00, 0x5A, 0x00, 0x10, 0x00}, ListBuilder().word(0x0018, 1).end(),
                           Bytes{0x00, 0x03}}) {
        StreamOver in(b, true);
        MIGRtpsKeyHash hash{};
        EXPECT_EQ(DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash(sub_, &in.stream, &hash, 1, nullptr),
                  0);
    }
}

/* The key hash of a serialized sample is the GUID that reading the same
 * list yields: ids are taken as the list reader takes them (a vendor id is
 * not the standard one with the same low bits, 0x8001 is no sentinel, the
 * must-understand bit takes no part, an extended header is stepped over by
 * its own length and names the id that follows it). */
TEST_F(EndpointParameterListTest, KeyHashFindsTheGuidTheListReaderReads)
{
    const uint32_t host = 0x0A0B0C0Du;
    // The value of a GUID parameter without its header, so that it can go under a look-alike id or
    // an extended header. The first word is the host: the look-alike carries 0x77777777, which
    // would show up as the wrong host if it were taken for the GUID.
    auto guidValue = [](uint32_t first) {
        Bytes v;
        for (uint32_t w : {first, 2u, 3u, kWriterObjectId}) disctest::append32(v, w, false);
        return v;
    };
    auto extended = [](ListBuilder &l, uint16_t idWord, uint32_t id, const Bytes &value) {
        disctest::appendExtendedParameter(l.b, idWord, id, value, l.le);
    };
    struct Case {
        const char *name;
        std::function<void(ListBuilder &)> build;
    };
    // Each case puts something in the way of a simple search for 0x005A. Masking with 0x3FFF turns
    // 0x805A into 0x005A and 0x8001 into the sentinel 1, so a search that masks without looking at
    // the vendor bit would take the wrong GUID or stop early.
    const Case cases[] = {
        {"a vendor id with the GUID's low bits comes first",
         [&](ListBuilder &l) { l.param(0x805A, guidValue(0x77777777u)).guid(0x005A, host, kWriterObjectId); }},
        {"a vendor id with the sentinel's low bits comes first",
         [&](ListBuilder &l) { l.word(0x8001, 7).guid(0x005A, host, kWriterObjectId); }},
        {"the GUID carries the must-understand bit", [&](ListBuilder &l) { l.guid(0x405A, host, kWriterObjectId); }},
        {"an extended parameter comes first",
         [&](ListBuilder &l) {
             // A user data value of 8 octets: the count 4 and four octets of data. It has to be
             // stepped over by the length in the extended header for the GUID after it to be
             // found.
             Bytes userData;
             disctest::append32(userData, 4, l.le);
             disctest::append32(userData, 0x01020304u, l.le);
             extended(l, 0x3F01, 0x002C, userData);
             l.guid(0x005A, host, kWriterObjectId);
         }},
        {"the GUID itself is extended", [&](ListBuilder &l) { extended(l, 0x7F01, 0x005A, guidValue(host)); }},
        {"the GUID is extended with a short length under eight",
         [&](ListBuilder &l) {
             /* The reader takes the eight bytes after the short header as
              * the extended id and length whatever the short length says. */
             disctest::append16(l.b, 0x3F01, l.le);
             // The short length is 0, while the extended header that follows says id 0x005A and
             // length 16. Stepping by the short length would land on the extended id and read it
             // as the next header.
             disctest::append16(l.b, 0, l.le);
             disctest::append32(l.b, 0x005A, l.le);
             disctest::append32(l.b, 16, l.le);
             const Bytes v = guidValue(host);
             l.b.insert(l.b.end(), v.begin(), v.end());
         }},
    };
    for (const Case &c : cases) {
        for (bool le : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (le ? " (LE)" : " (BE)"));
            ListBuilder l(le);
            c.build(l);
            const Bytes b = l.end();
            DISCBuiltinTopicPublicationData *p = publication();
            // The list is read first and the hash of the record becomes the expected value. The
            // two paths parse the same octets separately, so this ties the hash to what the reader
            // really stored.
            ASSERT_EQ(read(b, p), 1) << logtest::allLogged();
            EXPECT_EQ(p->guid.hostId, host);
            MIGRtpsKeyHash expected{};
            ASSERT_EQ(DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash(pub_, &expected, p, 0), 1);
            StreamOver in(b, true);
            MIGRtpsKeyHash hash{};
            ASSERT_EQ(
                DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash(pub_, &in.stream, &hash, 1, nullptr),
                1);
            EXPECT_EQ(0, std::memcmp(hash.value, expected.value, 16));
        }
    }
}

TEST_F(EndpointParameterListTest, OnlyPlainListEncapsulationsAreRead)
{
    DISCBuiltinTopicPublicationData *p = publication();
    Bytes b = write(p);
    b[1] = 0x01; /* CDR_LE */
    // The rest of the list is valid and was read in other tests, so the changed encapsulation
    // octet alone causes the refusal.
    EXPECT_EQ(read(b, p), 0);
    b[1] = 0x02; /* big-endian header over a little-endian list */
    // The first header, 5A 00 10 00, now reads as id 0x5A00 with length 4096, which is more than
    // the list holds.
    EXPECT_EQ(read(b, p), 0);
}

TEST_F(EndpointParameterListTest, TypeInformationTravelsInTheStreamsByteOrder)
{
    // The programs for TypeInformation have to exist before the first write or read of it below.
    ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs());
    DDS_XTypes_TypeInformation info{};
    // The minimal and complete parts get different kinds, hashes and sizes, so an exchange of the
    // two or a shift by some octets shows in the checks below.
    info.minimal.typeid_with_size.type_id._d = 0xF1;
    info.complete.typeid_with_size.type_id._d = 0xF2;
    for (int i = 0; i < 14; ++i) {
        info.minimal.typeid_with_size.type_id._u.equivalence_hash[i] = (uint8_t)(0x10 + i);
        info.complete.typeid_with_size.type_id._u.equivalence_hash[i] = (uint8_t)(0x40 + i);
    }
    info.minimal.typeid_with_size.typeobject_serialized_size = 100;
    info.complete.typeid_with_size.typeobject_serialized_size = 200;
    info.complete.dependent_typeid_count = -1;
    // The endpoint's own pool is replaced by one of the test's, sized for the struct, so that
    // buffers in use can be counted. It lives only as long as the test body, so the endpoint must
    // let go of it before the end.
    disctest::Pool pool((int32_t)sizeof(DDS_XTypes_TypeInformation), 2);
    sub_->pools->endpointDataPool.typeInformationPool = pool;
    for (bool le : {true, false}) {
        DISCBuiltinTopicSubscriptionData *local = subscription();
        local->parameter->common.typeInformation = &info;
        const Bytes b = write(local, le);
        // The information is a local variable that the record only borrowed for the write. The
        // pointer is cleared so that the sample does not carry it back to the pools.
        local->parameter->common.typeInformation = nullptr;
        const std::vector<uint16_t> ids = pidsOf(b);
        EXPECT_NE(std::find(ids.begin(), ids.end(), 0x0075), ids.end());
        DISCBuiltinTopicSubscriptionData *received = subscription();
        ASSERT_EQ(read(b, received), 1) << logtest::allLogged();
        const DDS_XTypes_TypeInformation *got = received->parameter->common.typeInformation;
        ASSERT_NE(got, nullptr) << logtest::allLogged();
        EXPECT_EQ(got->minimal.typeid_with_size.type_id._d, 0xF1);
        EXPECT_EQ(got->complete.typeid_with_size.type_id._u.equivalence_hash[13], 0x40 + 13);
        EXPECT_EQ(got->complete.typeid_with_size.typeobject_serialized_size, 200u);
        EXPECT_EQ(got->complete.dependent_typeid_count, -1);
        EXPECT_EQ(pool.inUse(), 1);
        /* Read again into the same sample: the first one goes back. */
        ASSERT_EQ(read(b, received), 1);
        EXPECT_EQ(pool.inUse(), 1);
        // Given back here and not in TearDown, to see the buffer return. The sample was the last
        // one taken, so removing the last entry of both vectors keeps TearDown from returning it
        // twice.
        DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(sub_, received, subHandles_.back());
        subSamples_.pop_back();
        subHandles_.pop_back();
        EXPECT_EQ(pool.inUse(), 0);
    }
    /* Without the pool the value is skipped with a (rate-limited) message. */
    ORXOsapiRateLimiter_g_malformedInput.state = 0;
    // Also detaches the test's pool from the endpoint before the pool goes out of scope; TearDown
    // passes over a null pool.
    sub_->pools->endpointDataPool.typeInformationPool = nullptr;
    DISCBuiltinTopicSubscriptionData *local = subscription();
    local->parameter->common.typeInformation = &info;
    const Bytes b = write(local, true);
    local->parameter->common.typeInformation = nullptr;
    DISCBuiltinTopicSubscriptionData *received = subscription();
    // The endpoint is still accepted, with no TypeInformation. The missing pool costs a message
    // and not the match.
    ASSERT_EQ(read(b, received), 1);
    EXPECT_EQ(received->parameter->common.typeInformation, nullptr);
    EXPECT_TRUE(logtest::logged("TypeObject V2 support is disabled"));
}

/* A TypeCode and a first-generation TypeObject written by a writer
 * endpoint and read back by the same endpoint: the TypeObject uncompressed
 * (0x0072, no compression threshold) and compressed (0x8021, threshold 0),
 * the TypeCode (0x8004) from a version that sends it. */
TEST_F(EndpointParameterListTest, TypeCodesAndTypeObjectsRoundTripUncompressedAndCompressed)
{
    ORXCdrTypeCode *tc = tcb::structType("Telemetry", 3);
    tcb::member(tc, 0, "sensor_id", tcb::c(ORXCdr_g_tc_long));
    tcb::member(tc, 1, "label", tcb::stringType(32));
    tcb::member(tc, 2, "reading", tcb::c(ORXCdr_g_tc_double));
    struct Case {
        int32_t threshold;
        uint16_t typeObjectPid;
    };
    for (const Case &c : {Case{-1, 0x0072}, Case{0, 0x8021}}) {
        SCOPED_TRACE(c.typeObjectPid);
        /* A writer endpoint whose pools hold TypeCodes and TypeObjects. */
        DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub_);
        // The threshold decides the form of the TypeObject, and it is read on attaching, so each
        // case needs an endpoint of its own.
        limits_.typeCodeMaxLength = 1024;
        limits_.typeObjectMaxSerializedLength = 4096;
        limits_.typeObjectMaxDeserializedLength = 8192;
        limits_.typeObjectSerializationThreshold = c.threshold;
        PRESTypePluginEndpointInfo pi = info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION);
        pub_ = (DISCBuiltinTopicPublicationDataPluginEndpointData *)
            DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &pi, 1, nullptr);
        ASSERT_NE(pub_, nullptr);
        ORXCdrTypeObjectFactory *factory = pub_->pools->endpointDataPool.typeObjectFactory;
        ASSERT_NE(factory, nullptr);
        ASSERT_NE(pub_->pools->endpointDataPool.typeCodePool, nullptr);
        // Made by the factory of the endpoint just attached, so it must be deleted through that
        // factory before the next round detaches the endpoint.
        ORXCdrTypeObject *typeObject = ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(factory, tc);
        ASSERT_NE(typeObject, nullptr);

        DISCBuiltinTopicPublicationData *local = publication();
        // publication() sets product version 7.1.0. It is lowered here so that the writer includes
        // the TypeCode beside the TypeObject.
        local->parameter->common.productVersion = {6, 1, 0, 0};
        local->parameter->common.typeCode = tc;
        local->parameter->common.typeObjectV1 = typeObject;
        for (bool le : {true, false}) {
            const Bytes b = write(local, le);
            const std::vector<uint16_t> ids = pidsOf(b);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x8004), 1);
            // The id depends on the threshold: -1 gives the plain id and 0 the compressed one. The
            // other checks are the same for both, so the reader must yield the same TypeObject
            // from either form.
            EXPECT_EQ(std::count(ids.begin(), ids.end(), c.typeObjectPid), 1);
            DISCBuiltinTopicPublicationData *received = publication();
            ASSERT_EQ(read(b, received), 1) << logtest::allLogged();
            const DISCBuiltinEndpointParameter &r = received->parameter->common;
            ASSERT_NE(r.typeCode, nullptr) << logtest::allLogged();
            /* Received in its serialized form, compared across forms. */
            uint8_t equal = 0;
            ASSERT_EQ(ORXCdrTypeCode_equal(tc, r.typeCode, &equal), 1);
            EXPECT_EQ(equal, 1);
            EXPECT_STREQ(ORXCdrTypeCode_get_name(r.typeCode), "Telemetry");
            ASSERT_NE(r.typeObjectV1, nullptr) << logtest::allLogged();
            EXPECT_TRUE(ORXCdrTypeObject_equals(typeObject, r.typeObjectV1));
            // Reading can succeed with a type left out and only a message logged, so the log is
            // checked as well.
            EXPECT_FALSE(logtest::logged("Problems")) << logtest::allLogged();
        }
        /* The local sample's TypeCode and TypeObject are the test's. */
        local->parameter->common.typeCode = nullptr;
        local->parameter->common.typeObjectV1 = nullptr;
        ORXCdrTypeObjectFactory_deleteTypeObject(factory, typeObject);
        // All samples go back now, since the next round detaches the endpoint that lent them. With
        // the vectors cleared, TearDown finds none to return.
        for (size_t i = 0; i < pubSamples_.size(); ++i) {
            DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(pub_, pubSamples_[i], pubHandles_[i]);
        }
        pubSamples_.clear();
        pubHandles_.clear();
        /* Every buffer the reads took went back. */
        VRAKFastBufferPoolInfo typeCodes{};
        VRAKFastBufferPool_getInfo(pub_->pools->endpointDataPool.typeCodePool, &typeCodes);
        EXPECT_EQ(typeCodes.buffersInUse, 0);
    }
    ORXXCdrTypeCode_destroyTypeCode(tc);
}

/* A little-endian list with the parameter id from renamed to, its value
 * untouched. */
Bytes renamedParameter(Bytes list, uint16_t from, uint16_t to)
{
    // Takes the list by value and returns the changed copy, so the caller's list stays as it was.
    // It walks little-endian short headers like pidsOf, renames each parameter that has the id and
    // stops at the sentinel. Lengths are untouched, so the list stays well formed.
    for (size_t at = 4; at + 4 <= list.size();) {
        const uint16_t id = (uint16_t)(list[at] | list[at + 1] << 8);
        const uint16_t length = (uint16_t)(list[at + 2] | list[at + 3] << 8);
        if (id == 1) break;
        if (id == from) {
            list[at] = (uint8_t)to;
            list[at + 1] = (uint8_t)(to >> 8);
        }
        at += 4u + length;
    }
    return list;
}

/* The remote endpoints of one type keep one TypeObject between them:
 * announcements whose TypeObject bytes agree (also when their other
 * parameters differ) share the first one read, counted, and it is freed
 * with the last sample given back, in whichever order they go; bytes in
 * the other byte order, or another type, make a TypeObject of their own. */
TEST_F(EndpointParameterListTest, EqualTypeObjectsOfAnnouncementsAreSharedUntilTheLastSampleGoesBack)
{
    ORXCdrTypeCode *tc = tcb::structType("Telemetry", 2);
    tcb::member(tc, 0, "sensor_id", tcb::c(ORXCdr_g_tc_long));
    tcb::member(tc, 1, "reading", tcb::c(ORXCdr_g_tc_double));
    ORXCdrTypeCode *other = tcb::structType("Position", 1);
    tcb::member(other, 0, "x", tcb::c(ORXCdr_g_tc_double));
    // Sharing goes by the bytes received, so it is tried with both forms the TypeObject can have
    // on the wire.
    for (int32_t threshold : {-1, 0}) { /* uncompressed, compressed */
        SCOPED_TRACE(threshold);
        DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(pub_);
        limits_.typeObjectMaxSerializedLength = 4096;
        limits_.typeObjectMaxDeserializedLength = 8192;
        limits_.typeObjectSerializationThreshold = threshold;
        PRESTypePluginEndpointInfo pi = info(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION);
        pub_ = (DISCBuiltinTopicPublicationDataPluginEndpointData *)
            DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant_, &pi, 1, nullptr);
        ASSERT_NE(pub_, nullptr);
        DISCBuiltinTopicEndpointDataPool *pool = &pub_->pools->endpointDataPool;
        ORXCdrTypeObject *typeObject =
            ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(pool->typeObjectFactory, tc);
        ORXCdrTypeObject *otherObject =
            ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(pool->typeObjectFactory, other);
        ASSERT_NE(typeObject, nullptr);
        ASSERT_NE(otherObject, nullptr);
        /* Announcements of four endpoints (two GUIDs of one type, in both
         * byte orders) and one of another type. */
        DISCBuiltinTopicPublicationData *local = publication();
        local->parameter->common.typeObjectV1 = typeObject;
        const Bytes first = write(local, true);
        // 0x102 becomes 0x202: another endpoint, whose low octet is still the writer kind, so the
        // list is accepted. Its TypeObject bytes equal those of the first.
        local->guid.objectId += 0x100;
        const Bytes second = write(local, true);
        const Bytes bigEndian = write(local, false);
        local->parameter->common.typeObjectV1 = otherObject;
        const Bytes another = write(local, true);
        // The other type in big-endian order: bytes that no read below has seen before the factory
        // is made to refuse.
        const Bytes unseen = write(local, false);
        local->parameter->common.typeObjectV1 = nullptr;
        std::vector<DISCBuiltinTopicPublicationData *> received;
        // Five reads but three different values: the shared one for the first three, the
        // big-endian form and the other type. That gives the use count of 3 and the 3 entries
        // expected below.
        for (const Bytes *b : {&first, &second, &first, &bigEndian, &another}) {
            received.push_back(publication());
            ASSERT_EQ(read(*b, received.back()), 1) << logtest::allLogged();
            ASSERT_NE(received.back()->parameter->common.typeObjectV1, nullptr) << logtest::allLogged();
        }
        const ORXCdrTypeObject *shared = received[0]->parameter->common.typeObjectV1;
        EXPECT_EQ(received[1]->parameter->common.typeObjectV1, shared);
        EXPECT_EQ(received[2]->parameter->common.typeObjectV1, shared);
        // The same type in the other byte order is not shared, because the bytes differ; the
        // equality check further down shows that the two objects still describe one type.
        EXPECT_NE(received[3]->parameter->common.typeObjectV1, shared);
        EXPECT_NE(received[4]->parameter->common.typeObjectV1, shared);
        EXPECT_TRUE(ORXCdrTypeObject_equals(typeObject, received[3]->parameter->common.typeObjectV1));
        EXPECT_TRUE(ORXCdrTypeObject_equals(otherObject, received[4]->parameter->common.typeObjectV1));
        EXPECT_EQ(DISCSharedTypeObject_getUseCount(received[0]->parameter->common.typeObjectV1Entry), 3);
        EXPECT_EQ(pool->sharedTypeObjects.entryCount, 3);
        /* A held value is not read again: with the factory refusing every
         * TypeObject, the shared one is still lent; new bytes read none. */
        const int32_t maxSize = pool->typeObjectFactory->maxDeserializedSize;
        // Makes the factory refuse any new TypeObject. A read that still yields one must have
        // taken it from the shared entries.
        pool->typeObjectFactory->maxDeserializedSize = 0;
        for (const Bytes *b : {&first, &unseen}) {
            received.push_back(publication());
            ASSERT_EQ(read(*b, received.back()), 1) << logtest::allLogged();
        }
        pool->typeObjectFactory->maxDeserializedSize = maxSize;
        EXPECT_EQ(received[5]->parameter->common.typeObjectV1, shared);
        // The refused TypeObject is left null and the announcement itself is still accepted, as
        // the read in the loop shows.
        EXPECT_EQ(received[6]->parameter->common.typeObjectV1, nullptr);
        /* The first reader of the shared one goes first, the last one read
         * last: the others still see it whole. */
        for (size_t k : {size_t{0}, size_t{3}, size_t{5}, size_t{2}, size_t{4}, size_t{6}, size_t{1}}) {
            // Searched for again on each pass, because erasing shifts the later entries and the
            // vectors also hold the local sample.
            auto at = std::find(pubSamples_.begin(), pubSamples_.end(), received[k]);
            ASSERT_NE(at, pubSamples_.end());
            const size_t i = (size_t)(at - pubSamples_.begin());
            DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(pub_, pubSamples_[i], pubHandles_[i]);
            pubSamples_.erase(pubSamples_.begin() + (std::ptrdiff_t)i);
            pubHandles_.erase(pubHandles_.begin() + (std::ptrdiff_t)i);
            // After sample 1 itself has gone back, its record must not be looked at any more.
            if (k != 1) {
                EXPECT_TRUE(ORXCdrTypeObject_equals(typeObject, received[1]->parameter->common.typeObjectV1));
            }
        }
        EXPECT_EQ(pool->sharedTypeObjects.entryCount, 0);
        if (threshold == 0) {
            /* The compressed bytes under the plain id, before and after
             * the genuine announcement: read for what they are there,
             * never lent the genuine TypeObject nor lending it theirs. */
            const Bytes plain = renamedParameter(first, DISC_BUILTIN_PID_TYPE_OBJECT_LB, DISC_BUILTIN_PID_TYPE_OBJECT);
            // Guards the check itself: if the list had no compressed TypeObject to rename, the two
            // lists would be equal and the rest would prove nothing.
            ASSERT_NE(plain, first);
            std::vector<DISCBuiltinTopicPublicationData *> mixed;
            for (const Bytes *b : {&plain, &first, &plain}) {
                mixed.push_back(publication());
                ASSERT_EQ(read(*b, mixed.back()), 1) << logtest::allLogged();
            }
            const ORXCdrTypeObject *genuine = mixed[1]->parameter->common.typeObjectV1;
            ASSERT_NE(genuine, nullptr);
            EXPECT_TRUE(ORXCdrTypeObject_equals(typeObject, genuine));
            EXPECT_NE(mixed[0]->parameter->common.typeObjectV1, genuine);
            EXPECT_NE(mixed[2]->parameter->common.typeObjectV1, genuine);
            // Only the genuine announcement uses this entry. A count above 1 would mean that one
            // of the renamed lists, whose value octets are the same, had been matched by its bytes
            // without regard to the id.
            EXPECT_EQ(DISCSharedTypeObject_getUseCount(mixed[1]->parameter->common.typeObjectV1Entry), 1);
        }
        // Samples first, then the two TypeObjects, then the endpoint at the top of the next round:
        // each step needs the pools or the factory that the later ones take away.
        for (size_t i = 0; i < pubSamples_.size(); ++i) { /* the local one, before the endpoint goes */
            DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(pub_, pubSamples_[i], pubHandles_[i]);
        }
        pubSamples_.clear();
        pubHandles_.clear();
        ORXCdrTypeObjectFactory_deleteTypeObject(pool->typeObjectFactory, typeObject);
        ORXCdrTypeObjectFactory_deleteTypeObject(pool->typeObjectFactory, otherObject);
    }
    ORXXCdrTypeCode_destroyTypeCode(other);
    ORXXCdrTypeCode_destroyTypeCode(tc);
}

/* The SEDP announcements of Eclipse Cyclone DDS participants (ddsperf):
 * the message header gives the participant GUID, version and vendor; the
 * list gives the rest, its TypeInformation included; parameters we have no
 * reader for (history, resource limits) and the peer's vendor parameters
 * are skipped without marking the record. */
TEST_F(EndpointParameterListTest, CycloneAnnouncementsDecodeWithTheirTypeInformation)
{
    ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs());
    // One pool for each endpoint, so that the counts below tell which of the two reads took a
    // buffer.
    disctest::Pool pubInfo((int32_t)sizeof(DDS_XTypes_TypeInformation), 2);
    disctest::Pool subInfo((int32_t)sizeof(DDS_XTypes_TypeInformation), 2);
    pub_->pools->endpointDataPool.typeInformationPool = pubInfo;
    sub_->pools->endpointDataPool.typeInformationPool = subInfo;
    // Carries what the message header supplies into the form the readers get through the stream's
    // callerContext. The record's version, vendor and participant GUID come from it when the list
    // does not give them.
    auto context = [](const disctest::CycloneSedpHeader &h) {
        MIGInterpreterContext c{};
        c.sourceVersion = h.protocolVersion;
        c.sourceVendorId = h.vendorId;
        c.sourceGuidPrefix = {h.guidPrefix[0], h.guidPrefix[1], h.guidPrefix[2]};
        return c;
    };
    // The topic, type and QoS are the same in both announcements, so one check serves the common
    // part of both records. A failed assertion leaves just this lambda, and the caller goes on
    // with its own checks.
    auto expectCommon = [](const DISCBuiltinEndpointParameter &c) {
        EXPECT_STREQ(c.topic, "DDSPerfRDataKS");
        EXPECT_STREQ(c.typeName, "KeyedSeq");
        EXPECT_EQ(c.protocolVersion, 0x0201);
        EXPECT_EQ(c.vendorId, 0x0110);
        EXPECT_EQ(c.reliabilityQosPolicy.kind, 2);
        EXPECT_EQ(c.reliabilityQosPolicy.maxBlockingTime.sec, 10);
        EXPECT_EQ(c.reliabilityQosPolicy.exactKindMatch, 0);
        ASSERT_EQ(c.dataRepresentationQosPolicy.length, 2u);
        EXPECT_EQ(c.dataRepresentationQosPolicy.value[0], 0); /* XCDR */
        EXPECT_EQ(c.dataRepresentationQosPolicy.value[1], 2); /* XCDR2 */
        EXPECT_EQ(c.unknownMustUnderstand, 0);
        EXPECT_EQ(c.unicastLocator.count, 0); /* the participant's locators apply */
        const DDS_XTypes_TypeInformation *info = c.typeInformation;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->minimal.typeid_with_size.type_id._d, 0xF1);
        EXPECT_EQ(info->minimal.typeid_with_size.type_id._u.equivalence_hash[0], 0xFA);
        EXPECT_EQ(info->minimal.typeid_with_size.type_id._u.equivalence_hash[13], 0xA2);
        EXPECT_EQ(info->minimal.typeid_with_size.typeobject_serialized_size, 76u);
        EXPECT_EQ(info->minimal.dependent_typeid_count, 0);
        EXPECT_EQ(info->complete.typeid_with_size.type_id._d, 0xF2);
        EXPECT_EQ(info->complete.typeid_with_size.type_id._u.equivalence_hash[0], 0xC6);
        EXPECT_EQ(info->complete.typeid_with_size.typeobject_serialized_size, 122u);
        EXPECT_EQ(info->complete.dependent_typeid_count, 0);
    };
    {
        MIGInterpreterContext header = context(disctest::kCycloneDataWHeader);
        DISCBuiltinTopicPublicationData *w = publication();
        StreamOver in(Bytes(std::begin(disctest::kCycloneDataW), std::end(disctest::kCycloneDataW)), true);
        // Set before the call, because the reader needs the source while it reads the list. The
        // context is a local of this block and has to outlive the deserialize call.
        in.stream.callerContext = &header;
        void *sample = w;
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPlugin_deserialize(pub_, &sample, nullptr, &in.stream, 1, 1, nullptr),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(w->guid.hostId, 0x0110CADCu);
        EXPECT_EQ(w->guid.instanceId, 0x55221568u);
        EXPECT_EQ(w->guid.objectId, 0x00000B02u);
        // The participant GUID is joined from the header's prefix and the fixed participant object
        // id 0x1C1. It shares its first three words with the endpoint GUID and differs in the
        // last.
        EXPECT_EQ(w->participantGuid.appId, 0xAC9E1394u);
        EXPECT_EQ(w->participantGuid.objectId, 0x000001C1u);
        expectCommon(w->parameter->common);
        EXPECT_EQ(pubInfo.inUse(), 1);
    }
    {
        MIGInterpreterContext header = context(disctest::kCycloneDataRHeader);
        DISCBuiltinTopicSubscriptionData *r = subscription();
        StreamOver in(Bytes(std::begin(disctest::kCycloneDataR), std::end(disctest::kCycloneDataR)), true);
        in.stream.callerContext = &header;
        void *sample = r;
        ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPlugin_deserialize(sub_, &sample, nullptr, &in.stream, 1, 1, nullptr),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(r->guid.hostId, 0x0110535Eu);
        EXPECT_EQ(r->guid.objectId, 0x00000B07u);
        EXPECT_EQ(r->participantGuid.instanceId, 0xD3B4D34Fu);
        EXPECT_EQ(r->parameter->expectsInlineQos, 0);
        expectCommon(r->parameter->common);
        EXPECT_EQ(subInfo.inUse(), 1);
    }
    /* The samples go back (TearDown checks the pools) before the pools go. */
    for (size_t i = 0; i < pubSamples_.size(); ++i) {
        DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(pub_, pubSamples_[i], pubHandles_[i]);
    }
    for (size_t i = 0; i < subSamples_.size(); ++i) {
        DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(sub_, subSamples_[i], subHandles_[i]);
    }
    pubSamples_.clear();
    pubHandles_.clear();
    subSamples_.clear();
    subHandles_.clear();
    EXPECT_EQ(pubInfo.inUse(), 0);
    EXPECT_EQ(subInfo.inUse(), 0);
    // The two pools are locals of this test and are gone by the time TearDown runs, so the
    // endpoints must not keep pointing at them.
    pub_->pools->endpointDataPool.typeInformationPool = nullptr;
    sub_->pools->endpointDataPool.typeInformationPool = nullptr;
}

/* An RTPS message of one DATA of the builtin writer writerId carrying
 * payload (little-endian submessage). */
std::string rtpsData(uint32_t writerId, const Bytes &payload)
{
    // The 20-octet message header: the magic, protocol version 2.5, the vendor id and a GUID
    // prefix of the octets 1 to 12.
    std::string m = "RTPS";
    m += std::string{2, 5, 0x01, (char)0xC5};
    for (int i = 0; i < 12; ++i) m.push_back((char)(i + 1));
    // Two helpers because two orders meet here: the submessage's own fields are little-endian as
    // its flags say, while entity ids are octets written high one first.
    auto le16 = [&m](uint16_t v) {
        m.push_back((char)v);
        m.push_back((char)(v >> 8));
    };
    auto be32 = [&m](uint32_t v) {
        for (int i = 3; i >= 0; --i) m.push_back((char)(v >> (8 * i)));
    };
    // Submessage kind 0x15 is DATA. Flags 0x05 mark it as little-endian and as carrying a
    // serialized payload, with no in-line QoS.
    m.push_back(0x15);
    m.push_back(0x05);
    // The fixed part after the submessage header is 20 octets: 2 of extra flags, 2 for the offset,
    // 4 + 4 for the entity ids and 8 for the sequence number.
    le16((uint16_t)(20 + payload.size()));
    le16(0);
    // The distance from the end of this field to the payload: two entity ids and the sequence
    // number, 4 + 4 + 8 = 16. It would have to change if a field were added between them.
    le16(16);
    // The builtin reader ids lie five above their writers: 0x3C2 gives 0x3C7 and 0x4C2 gives
    // 0x4C7.
    be32(writerId + 5u); /* the builtin reader of the same topic */
    be32(writerId);
    // Sequence number 1, as a high word of 0 followed by the low word, both little-endian.
    m += std::string{0, 0, 0, 0, 1, 0, 0, 0};
    m.append(payload.begin(), payload.end());
    return m;
}

// Has an independent decoder read the lists, so an error that our writer and reader share, and
// that a round trip can't show, would still come to light.
TEST_F(EndpointParameterListTest, AnnouncementsDissectWithoutMalformedFields)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    DISCBuiltinTopicPublicationData *p = publication();
    p->parameter->common.unicastLocator.count = 1;
    p->parameter->common.unicastLocator.locators[0] = {
        1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, nullptr, 7411, 0, {0, 0, 0, 0}, 0};
    p->parameter->common.reliabilityQosPolicy.kind = 1;
    p->parameter->common.durabilityQosPolicy.kind = 1;
    p->parameter->common.deadlinePeriod = {1, 0};
    p->parameter->common.partitionQosPolicy = {4, 4, g_partition};
    p->parameter->common.entityName.name = g_name;
    DISCBuiltinTopicSubscriptionData *s = subscription();
    s->parameter->multicastLocator.kind = 1;
    s->parameter->multicastLocator.port = 7400;
    s->parameter->common.presentationQosPolicy.accessScope = 1;
    s->parameter->common.ownershipKind = 1;
    // A publication and a subscription in little-endian, and the publication again in big-endian.
    // The third puts a big-endian list in a little-endian submessage, which works because the
    // payload names its own order in its encapsulation header.
    const std::vector<std::string> messages = {rtpsData(0x000003C2u, write(p, true)),
                                               rtpsData(0x000004C2u, write(s, true)),
                                               rtpsData(0x000003C2u, write(p, false))};
    const std::string verbose = pcaptest::dissectRtps(messages, 7410);
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    // One topic name and one endpoint GUID for each of the three messages. A lower count would
    // mean that the decoder lost its place in a list without calling it malformed.
    EXPECT_EQ(pcaptest::countOf(verbose, "parameterId: PID_TOPIC_NAME"), 3u) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "parameterId: PID_ENDPOINT_GUID"), 3u) << verbose;
    EXPECT_NE(verbose.find("PID_MULTICAST_LOCATOR"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("PID_PARTITION"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Square"), std::string::npos) << verbose;
}

} // namespace
