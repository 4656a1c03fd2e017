// Reading the inline QoS of a received DATA: every parameter the collator
// knows, in both byte orders; the must-understand bit; the list's end rules;
// values shorter than their type; directed writes, foreign prefixes, topic
// queries, key-hash kinds and filter signatures; and the values read
// against tshark's dissection of the same DATA.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "support/LogCapture.h"
#include "support/PcapTestSupport.h"
#include "support/WorkerFixture.h"
#include "xcdr/stream/Stream.h"

namespace {

/* Builds a parameter list in one byte order. */
struct ListBuilder {
    bool bigEndian;
    std::vector<uint8_t> bytes;

    void u16(uint16_t v)
    {
        if (bigEndian) {
            bytes.push_back((uint8_t)(v >> 8));
            bytes.push_back((uint8_t)v);
        } else {
            bytes.push_back((uint8_t)v);
            bytes.push_back((uint8_t)(v >> 8));
        }
    }
    static std::vector<uint8_t> word(uint32_t v, bool be)
    {
        if (be) return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
        return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    }
    std::vector<uint8_t> w(uint32_t v) const { return word(v, bigEndian); }
    ListBuilder &param(uint16_t id, const std::vector<uint8_t> &value)
    {
        u16(id);
        u16((uint16_t)value.size());
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    ListBuilder &sentinel()
    {
        u16(PRES_INLINE_QOS_PID_SENTINEL);
        u16(0);
        return *this;
    }
};

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

/* A GUID as octets (big-endian words, whatever the list's order). */
std::vector<uint8_t> guidOctets(uint32_t host, uint32_t app, uint32_t instance, uint32_t object)
{
    return cat({ListBuilder::word(host, true), ListBuilder::word(app, true), ListBuilder::word(instance, true),
                ListBuilder::word(object, true)});
}

const MIGRtpsGuid kReader = {0x01010101, 0x02020202, 0x03030303, 0x000004C7};
const MIGRtpsGuid kWriter = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000102};

class InlineQosTest : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        savedMask_ = PRESLog_g_instrumentationMask;
        savedSubmodules_ = PRESLog_g_submoduleMask;
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        logtest::clearCaptured();
        memset(&context_, 0, sizeof(context_));
        context_.readerGuid = kReader;
        context_.writerGuid = kWriter;
        context_.topicName = "Topic";
    }
    void TearDown() override
    {
        PRESLog_g_instrumentationMask = savedMask_;
        PRESLog_g_submoduleMask = savedSubmodules_;
        WorkerFixture::TearDown();
    }
    /* Reads the list; length -1: the list's own size. */
    int32_t read(const ListBuilder &list, int32_t length = -1)
    {
        buffer_ = list.bytes;
        ORXXCdrStream_initWithBuffer(&stream_, reinterpret_cast<char *>(buffer_.data()), (uint32_t)buffer_.size());
        stream_.endianness = list.bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
        stream_.needByteSwap = ORXCdrStream_needByteSwapFor(stream_.endianness, stream_.nativeEndianness);
        return PRESCstReaderCollator_readInlineQos(&qos_, &context_, &stream_,
                                                   length < 0 ? (int32_t)buffer_.size() : length, worker_);
    }
    size_t cursorOffset() const { return (size_t)(stream_.cursor - reinterpret_cast<const char *>(buffer_.data())); }

    PRESCstReaderCollatorInlineQos qos_;
    PRESCstReaderCollatorInlineQosContext context_;
    ORXCdrStream stream_;
    std::vector<uint8_t> buffer_;
    uint32_t savedMask_ = 0;
    uint32_t savedSubmodules_ = 0;
};

/* ---- Every parameter, both byte orders ------------------------------------------ */

struct ParameterCase {
    const char *name;
    uint16_t id;
    std::function<std::vector<uint8_t>(const ListBuilder &)> value;
    std::function<void(const PRESCstReaderCollatorInlineQos &)> check;
};

void expectGuid(const MIGRtpsGuid &g, uint32_t host, uint32_t app, uint32_t instance, uint32_t object)
{
    EXPECT_EQ(g.hostId, host);
    EXPECT_EQ(g.appId, app);
    EXPECT_EQ(g.instanceId, instance);
    EXPECT_EQ(g.objectId, object);
}

void expectFlagOnly(const PRESCstReaderCollatorInlineQos &q, uint32_t flag) { EXPECT_EQ(q.inlineQosFlags, flag); }

// clang-format off
const std::vector<ParameterCase> &parameterCases()
{
    static const std::vector<ParameterCase> cases = {
        {"ownershipStrength", 0x0006, [](const ListBuilder &b) { return b.w((uint32_t)-7); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0x20u); EXPECT_EQ(q.inlineOwnershipStrength, -7); }},
        {"reliability", 0x001A, [](const ListBuilder &b) { return cat({b.w(2), b.w(0), b.w(0)}); },
         [](const auto &q) { expectFlagOnly(q, 0x100); }},
        {"liveliness", 0x001B, [](const ListBuilder &b) { return cat({b.w(0), b.w(1), b.w(0)}); },
         [](const auto &q) { expectFlagOnly(q, 0x40); }},
        {"durability", 0x001D, [](const ListBuilder &b) { return b.w(1); }, [](const auto &q) { expectFlagOnly(q, 0x1); }},
        {"ownership", 0x001F, [](const ListBuilder &b) { return b.w(1); }, [](const auto &q) { expectFlagOnly(q, 0x10); }},
        {"presentation", 0x0021, [](const ListBuilder &b) { return cat({b.w(1), {1, 0, 0, 0}}); },
         [](const auto &q) { expectFlagOnly(q, 0x2); }},
        {"deadline", 0x0023, [](const ListBuilder &b) { return cat({b.w(5), b.w(0x80000000u)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0x4u); EXPECT_EQ(q.deadline.sec, 5); EXPECT_EQ(q.deadline.frac, 0x80000000u); }},
        {"deadlineInfinite", 0x0023, [](const ListBuilder &b) { return cat({b.w(0x7FFFFFFF), b.w(0xFFFFFFFFu)}); },
         [](const auto &q) { EXPECT_EQ(q.deadline.sec, 4294967295LL); EXPECT_EQ(q.deadline.frac, 0xFFFFFFFFu); }},
        {"destinationOrder", 0x0025, [](const ListBuilder &b) { return b.w(1); }, [](const auto &q) { expectFlagOnly(q, 0x800); }},
        {"latencyBudgetNegative", 0x0027, [](const ListBuilder &b) { return cat({b.w(0xFFFFFFFFu), b.w(0)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0x8u); EXPECT_EQ(q.latencyBudget.sec, -1); EXPECT_EQ(q.latencyBudget.frac, 0u); }},
        {"partition", 0x0029, [](const ListBuilder &b) { return cat({b.w(1), b.w(2), {'A', 0, 0, 0}}); },
         [](const auto &q) { expectFlagOnly(q, 0x80); }},
        {"lifespan", 0x002B, [](const ListBuilder &b) { return cat({b.w(3), b.w(7)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0x400u); EXPECT_EQ(q.lifespan.sec, 3); EXPECT_EQ(q.lifespan.frac, 7u); }},
        {"transportPriority", 0x0049, [](const ListBuilder &b) { return b.w(9); }, [](const auto &q) { expectFlagOnly(q, 0x200); }},
        {"coherentSet", 0x0056, [](const ListBuilder &b) { return cat({b.w(1), b.w(0x10)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0x1000u); EXPECT_EQ(q.coherentSetSn.high, 1); EXPECT_EQ(q.coherentSetSn.low, 0x10u); }},
        {"groupCoherentSet", 0x0063, [](const ListBuilder &b) { return cat({b.w(0), b.w(44)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0x4000u); EXPECT_EQ(q.groupCoherentSetSn.low, 44u); }},
        {"endGroupCoherentSet", 0x8023, [](const ListBuilder &b) { return cat({b.w(0), b.w(45)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0u); EXPECT_EQ(q.endGroupCoherentSetSn.low, 45u); }},
        {"endCoherentSetSampleCount", 0x8024, [](const ListBuilder &b) { return b.w(12); },
         [](const auto &q) { EXPECT_EQ(q.endCoherentSetSampleCount, 12); }},
        {"topicQuerySampleCount", 0x8027, [](const ListBuilder &b) { return b.w(33); },
         [](const auto &q) { EXPECT_EQ(q.topicQuerySampleCount, 33); }},
        {"originalWriterInfo", 0x0061,
         [](const ListBuilder &b) { return cat({guidOctets(0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x80000002), b.w(0), b.w(99)}); },
         [](const auto &q) { expectGuid(q.orderingVirtualGuid, 0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x80000002); EXPECT_EQ(q.virtualSn.low, 99u); }},
        {"keyHash", 0x0070, [](const ListBuilder &) { return std::vector<uint8_t>(16, 0x5A); },
         [](const auto &q) { EXPECT_EQ(q.instanceHandle.kind, 1); EXPECT_EQ(q.instanceHandle.keyHash[15], 0x5A); EXPECT_EQ(q.secondaryInstanceHandle.kind, 0); }},
        {"statusDisposed", 0x0071, [](const ListBuilder &) { return std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01}; },
         [](const auto &q) { EXPECT_EQ(q.messageKind, 2); EXPECT_EQ(q.vendorStatusFlags, 0x00020000u); }},
        {"statusUnregistered", 0x0071, [](const ListBuilder &) { return std::vector<uint8_t>{0, 0, 0, 2}; },
         [](const auto &q) { EXPECT_EQ(q.messageKind, 1); }},
        {"statusBoth", 0x0071, [](const ListBuilder &) { return std::vector<uint8_t>{0, 0, 0, 3}; },
         [](const auto &q) { EXPECT_EQ(q.messageKind, 3); EXPECT_EQ(q.hasStatusInfo, 1); }},
        {"relatedOriginalWriter", 0x0083, [](const ListBuilder &b) { return cat({guidOctets(1, 2, 3, 4), b.w(0), b.w(8)}); },
         [](const auto &q) { expectGuid(q.relatedOriginalWriterGuid, 1, 2, 3, 4); EXPECT_EQ(q.relatedOriginalWriterSn.low, 8u); }},
        {"relatedOriginalWriterVendor", 0x800F, [](const ListBuilder &b) { return cat({guidOctets(5, 6, 7, 8), b.w(2), b.w(1)}); },
         [](const auto &q) { expectGuid(q.relatedOriginalWriterGuid, 5, 6, 7, 8); EXPECT_EQ(q.relatedOriginalWriterSn.high, 2); }},
        {"relatedReader", 0x8010, [](const ListBuilder &) { return guidOctets(1, 1, 1, 1); },
         [](const auto &q) { expectGuid(q.relatedReaderGuid, 1, 1, 1, 1); }},
        {"source", 0x8011, [](const ListBuilder &) { return guidOctets(0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 9); },
         [](const auto &q) { expectGuid(q.sourceGuid, 0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 9); }},
        {"relatedSource", 0x8012, [](const ListBuilder &) { return guidOctets(2, 2, 2, 2); },
         [](const auto &q) { expectGuid(q.relatedSourceGuid, 2, 2, 2, 2); }},
        {"sampleSignature", 0x8019, [](const ListBuilder &) { return std::vector<uint8_t>(12, 0x77); },
         [](const auto &q) { ASSERT_NE(q.signature, nullptr); EXPECT_EQ(q.signatureLength, 12); EXPECT_EQ((uint8_t)q.signature[0], 0x77); }},
        {"vendorValues", 0x8020, [](const ListBuilder &b) { return cat({b.w(3), b.w((uint32_t)-4)}); },
         [](const auto &q) { EXPECT_EQ(q.vendorParameterValues[0], 3); EXPECT_EQ(q.vendorParameterValues[1], -4); }},
        {"endCoherentSet", 0x8022, [](const ListBuilder &b) { return cat({b.w(0), b.w(46)}); },
         [](const auto &q) { EXPECT_EQ(q.inlineQosFlags, 0u); EXPECT_EQ(q.endCoherentSetSn.low, 46u); EXPECT_EQ(q.coherentSetSn.high, -1); }},
        {"mustUnderstandBitMasked", 0x4006, [](const ListBuilder &b) { return b.w(11); },
         [](const auto &q) { EXPECT_EQ(q.inlineOwnershipStrength, 11); }},
    };
    return cases;
}
// clang-format on

TEST_F(InlineQosTest, EveryKnownParameterIsReadInBothByteOrders)
{
    for (const bool bigEndian : {false, true}) {
        for (const ParameterCase &c : parameterCases()) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? " big-endian" : " little-endian"));
            ListBuilder list{bigEndian, {}};
            list.param(c.id, c.value(list)).sentinel();
            logtest::clearCaptured();
            ASSERT_EQ(read(list), 1);
            EXPECT_EQ(cursorOffset(), list.bytes.size()) << "the cursor stands past the sentinel";
            EXPECT_FALSE(logtest::logged("unknown"));
            c.check(qos_);
        }
    }
}

TEST_F(InlineQosTest, NothingSentLeavesTheDefaults)
{
    ListBuilder list{false, {}};
    ASSERT_EQ(read(list.sentinel()), 1);
    EXPECT_EQ(qos_.inlineQosFlags, 0u);
    EXPECT_EQ(qos_.relevant, 1);
    EXPECT_EQ(qos_.coherentSetSn.high, -1);
    EXPECT_EQ(qos_.coherentSetSn.low, 0xFFFFFFFFu);
    EXPECT_EQ(qos_.virtualSn.high, -1);
    EXPECT_EQ(qos_.endCoherentSetSampleCount, -1);
    EXPECT_EQ(qos_.topicQuerySampleCount, -1);
    EXPECT_EQ(qos_.instanceHandle.kind, 0);
    EXPECT_EQ(qos_.messageKind, 0);
}

/* ---- Unknown ids and the end of the list ------------------------------------------- */

TEST_F(InlineQosTest, UnknownParameterFailsOnlyWithTheMustUnderstandBit)
{
    ListBuilder plain{true, {}};
    plain.param(0x0FF0, {1, 2, 3, 4}).param(0x0006, plain.w(4)).sentinel();
    ASSERT_EQ(read(plain), 1);
    EXPECT_TRUE(logtest::logged("ignoring unknown inline QoS"));
    EXPECT_EQ(qos_.inlineOwnershipStrength, 4) << "reading goes on after an unknown parameter";

    logtest::clearCaptured();
    ListBuilder must{true, {}};
    must.param(0x4FF0, {1, 2, 3, 4}).sentinel();
    EXPECT_EQ(read(must), 0);
    EXPECT_TRUE(logtest::logged("dropping message due to incompatible inline QoS"));
    EXPECT_EQ(cursorOffset(), 0u) << "a refused list leaves the cursor";
}

TEST_F(InlineQosTest, ListWithoutRoomForItsSentinelFails)
{
    struct Case {
        const char *name;
        std::function<ListBuilder()> list;
        int32_t length; /* -1: the list's size */
    };
    const Case cases[] = {
        {"noSentinel",
         [] {
             ListBuilder b{false, {}};
             b.param(0x0006, b.w(1));
             return b;
         },
         -1},
        {"lastEndsAtTheLength",
         [] {
             ListBuilder b{false, {}};
             b.param(0x0006, b.w(1)).sentinel();
             return b;
         },
         8},
        {"lengthPastTheStream",
         [] {
             ListBuilder b{false, {}};
             b.u16(0x0006);
             b.u16(400);
             b.u16(1);
             b.u16(0);
             return b;
         },
         1000},
        {"empty",
         [] {
             return ListBuilder{false, {}};
         },
         -1},
        {"threeBytes",
         [] {
             ListBuilder b{false, {}};
             b.bytes = {1, 0, 0};
             return b;
         },
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        EXPECT_EQ(read(c.list(), c.length), 0);
        EXPECT_TRUE(logtest::logged("sentinel not found when deserializing inline params"));
        EXPECT_EQ(cursorOffset(), 0u);
    }
}

TEST_F(InlineQosTest, ShortValueIsSkippedNeverReadAcrossTheNextParameter)
{
    for (const bool bigEndian : {false, true}) {
        ListBuilder list{bigEndian, {}};
        /* A strength of no bytes, then a deadline: the strength must not take
         * the deadline's header as its value. */
        list.param(0x0006, {}).param(0x0023, cat({list.w(6), list.w(0)}));
        list.param(0x0070, std::vector<uint8_t>(8, 0x11));                     /* a key hash of half its size */
        list.param(0x0061, guidOctets(0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 3)); /* GUID without its number */
        list.param(0x002B, list.w(1));                                         /* half a lifespan */
        list.sentinel();
        ASSERT_EQ(read(list), 1);
        EXPECT_EQ(qos_.inlineQosFlags, 0x20u | 0x4u) << "flag set, value skipped; no lifespan read";
        EXPECT_EQ(qos_.inlineOwnershipStrength, 0);
        EXPECT_EQ(qos_.deadline.sec, 6);
        EXPECT_EQ(qos_.instanceHandle.kind, 0) << "no key hash from 8 bytes";
        EXPECT_EQ(qos_.orderingVirtualGuid.objectId, 3u);
        EXPECT_EQ(qos_.virtualSn.high, -1) << "the number was not in the parameter";
    }
}

TEST_F(InlineQosTest, ShortValuesThatMustBeReadFailTheSample)
{
    const struct {
        uint16_t id;
        const char *message;
    } cases[] = {
        {0x0056, "PID_COHERENT_SET"},
        {0x0063, "PID_GROUP_COHERENT_SET"},
        {0x8022, "PID_END_COHERENT_SET"},
        {0x8023, "PID_END_GROUP_COHERENT_SET"},
        {0x8024, "MIG_RTPS_PID_END_COHERENT_SET_SAMPLE_COUNT"},
        {0x8027, "MIG_RTPS_PID_TOPIC_QUERY_SAMPLE_COUNT"},
        {0x8010, "related reader GUID"},
        {0x8011, "source GUID"},
        {0x8012, "related source GUID"},
        {0x8013, "topic query GUID"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        ListBuilder list{false, {}};
        list.param(c.id, {}).param(0x0006, list.w(1)).sentinel();
        logtest::clearCaptured();
        EXPECT_EQ(read(list), 0);
        EXPECT_TRUE(logtest::logged(c.message));
        EXPECT_EQ(cursorOffset(), 0u);
    }
}

/* ---- Addressing, prefixes, topic queries ---------------------------------------------- */

TEST_F(InlineQosTest, DirectedWritesMakeTheSampleRelevantWhenAnyNamesTheReader)
{
    const std::vector<uint8_t> other = guidOctets(9, 9, 9, 9);
    const std::vector<uint8_t> mine = guidOctets(kReader.hostId, kReader.appId, kReader.instanceId, kReader.objectId);
    const struct {
        const char *name;
        std::vector<std::vector<uint8_t>> targets;
        int32_t relevant;
    } cases[] = {
        {"none", {}, 1},
        {"another", {other}, 0},
        {"this", {mine}, 1},
        {"anotherThenThis", {other, mine}, 1},
        {"thisThenAnother", {mine, other}, 1},
        {"twoOthers", {other, other}, 0},
        {"allReaders", {guidOctets(0, 0, 0, 0)}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ListBuilder list{true, {}};
        for (const auto &t : c.targets) list.param(0x0057, t);
        list.sentinel();
        ASSERT_EQ(read(list), 1);
        EXPECT_EQ(qos_.relevant, c.relevant);
        EXPECT_EQ(qos_.directedWriteCount, (int32_t)c.targets.size());
    }
}

TEST_F(InlineQosTest, ForeignPrefixIsRefusedUnlessTheWriterMaySpeakForOthers)
{
    for (const uint16_t id : {(uint16_t)0x0061, (uint16_t)0x8011}) {
        SCOPED_TRACE(id);
        ListBuilder list{false, {}};
        std::vector<uint8_t> value = guidOctets(0x0D0D0D0D, 0x0B0B0B0B, 0x0C0C0C0C, 1);
        if (id == 0x0061) value = cat({value, list.w(0), list.w(1)});
        list.param(id, value).sentinel();
        context_.foreignPrefixAllowed = 0;
        logtest::clearCaptured();
        EXPECT_EQ(read(list), 0);
        EXPECT_TRUE(logtest::logged(id == 0x0061 ? "original_publication_virtual_guid prefix 0x0D0D0D0D,0x0B0B0B0B"
                                                 : "source_guid prefix 0x0D0D0D0D,0x0B0B0B0B"));
        context_.foreignPrefixAllowed = 1;
        EXPECT_EQ(read(list), 1);

        ListBuilder zero{false, {}};
        std::vector<uint8_t> zeroValue = guidOctets(0, 0, 0, 0);
        if (id == 0x0061) zeroValue = cat({zeroValue, zero.w(0), zero.w(1)});
        zero.param(id, zeroValue).sentinel();
        context_.foreignPrefixAllowed = 0;
        EXPECT_EQ(read(zero), 1) << "the zero GUID names no participant";
    }
}

TEST_F(InlineQosTest, TopicQueryResponseForAnotherQueryIsDiscarded)
{
    const std::vector<uint8_t> query = guidOctets(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    memcpy(context_.topicQueryGuid, query.data(), 16);
    ListBuilder mine{false, {}};
    mine.param(0x8013, query).sentinel();
    ASSERT_EQ(read(mine), 1);
    EXPECT_EQ(qos_.discarded, 0);
    ListBuilder other{false, {}};
    other.param(0x8013, guidOctets(0x11111111, 0x22222222, 0x33333333, 0x45)).sentinel();
    ASSERT_EQ(read(other), 1);
    EXPECT_EQ(qos_.discarded, 1);
}

/* ---- Key hashes and filter signatures ---------------------------------------------------- */

TEST_F(InlineQosTest, KeyHashGoesWhereTheReaderAndWriterHashingSay)
{
    const struct {
        int32_t readerXcdr2, writerXcdr2, forceMd5;
        bool secondary;
        int32_t kind;
    } cases[] = {
        {0, 0, 0, false, 1}, {0, 0, 1, false, 2}, {1, 1, 0, false, 3},
        {1, 1, 1, false, 4}, {1, 0, 0, true, 1},  {1, 0, 1, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.readerXcdr2 << c.writerXcdr2 << c.forceMd5);
        context_.readerHashesXcdr2 = c.readerXcdr2;
        context_.writerHashesXcdr2 = c.writerXcdr2;
        context_.forceMd5KeyHash = c.forceMd5;
        ListBuilder list{false, {}};
        list.param(0x0070, std::vector<uint8_t>(16, 0x3C)).sentinel();
        ASSERT_EQ(read(list), 1);
        const PRESInstanceHandle &got = c.secondary ? qos_.secondaryInstanceHandle : qos_.instanceHandle;
        const PRESInstanceHandle &other = c.secondary ? qos_.instanceHandle : qos_.secondaryInstanceHandle;
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.length, 16);
        EXPECT_EQ(got.keyHash[7], 0x3C);
        EXPECT_EQ(other.kind, 0);
    }
}

TEST_F(InlineQosTest, FilterSignatureIsCheckedAgainstTheReadersFilter)
{
    PRESReaderQueueFilterSignatures filter;
    memset(filter.current, 0xC1, 16);
    memset(filter.older, 0xC2, 16);
    PRESReaderQueueRemoteWriterIdentity writer;
    memset(&writer, 0, sizeof(writer));
    writer.vendorId = 0x0101;
    writer.productVersion.major = 7;
    for (const bool bigEndian : {false, true}) {
        ListBuilder list{bigEndian, {}};
        /* One bitmap word with bit 31 - 1 set; signatures: another, the reader's. */
        list.param(0x0055, cat({list.w(1), list.w(0x40000000u), list.w(2), std::vector<uint8_t>(16, 0xEE),
                                std::vector<uint8_t>(16, 0xC1)}))
            .sentinel();
        context_.filterSignatures = nullptr;
        ASSERT_EQ(read(list), 1);
        EXPECT_EQ(qos_.filterSignatureResult, PRES_READER_QUEUE_FILTER_UNKNOWN) << "no filter: not checked";
        EXPECT_EQ(qos_.inlineQosFlags, 0x2000u);
        context_.filterSignatures = &filter;
        context_.writerIdentity = &writer;
        ASSERT_EQ(read(list), 1);
        EXPECT_EQ(qos_.filterSignatureResult, PRES_READER_QUEUE_FILTER_PASSED);

        ListBuilder truncated{bigEndian, {}};
        truncated.param(0x0055, cat({truncated.w(1), truncated.w(0x80000000u), truncated.w(1)}))
            .param(0x0006, std::vector<uint8_t>(16, 0xC1)) /* must not be taken for the signature */
            .sentinel();
        logtest::clearCaptured();
        EXPECT_EQ(read(truncated), 0);
        EXPECT_TRUE(logtest::logged("PID_FILTER_SIGNATURE"));
    }
}

/* ---- Against tshark ---------------------------------------------------------------------- */

/* An RTPS message with one DATA (inline QoS and a 4-byte payload) whose
 * inline QoS is the list; the list's offset in the message is 44. */
std::string dataMessage(const ListBuilder &list)
{
    const bool be = list.bigEndian;
    std::vector<uint8_t> body;
    auto add = [&body](const std::vector<uint8_t> &b) { body.insert(body.end(), b.begin(), b.end()); };
    ListBuilder h{be, {}};
    h.u16(0);  /* extra flags */
    h.u16(16); /* octets to inline QoS */
    add(h.bytes);
    add({0, 0, 0, 0, 0, 0, 1, 2}); /* reader and writer entity ids */
    add(ListBuilder::word(0, be));
    add(ListBuilder::word(1, be));
    add(list.bytes);
    add({0, (uint8_t)(be ? 0 : 1), 0, 0, 1, 2, 3, 4});
    std::vector<uint8_t> message = {'R', 'T', 'P', 'S', 2, 3, 0x01, 0x10};
    for (uint8_t i = 1; i <= 12; ++i) message.push_back(i);
    message.push_back(0x15);
    message.push_back((uint8_t)(0x06 | (be ? 0 : 1)));
    ListBuilder length{be, {}};
    length.u16((uint16_t)body.size());
    message.insert(message.end(), length.bytes.begin(), length.bytes.end());
    message.insert(message.end(), body.begin(), body.end());
    return std::string(message.begin(), message.end());
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else if (c != '\n') {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

TEST_F(InlineQosTest, ValuesAgreeWithTsharksDissection)
{
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed";
    std::vector<std::string> messages;
    std::vector<PRESCstReaderCollatorInlineQos> read_;
    for (const bool bigEndian : {false, true}) {
        ListBuilder list{bigEndian, {}};
        list.param(0x0006, list.w((uint32_t)-7))
            .param(0x0023, cat({list.w(5), list.w(0x80000000u)}))
            .param(0x002B, cat({list.w(3), list.w(7)}))
            .param(0x0056, cat({list.w(1), list.w(16)}))
            .param(0x0063, cat({list.w(0), list.w(44)}))
            .param(0x0070, std::vector<uint8_t>(16, 0x5A))
            .param(0x0071, {0, 0, 0, 3})
            .param(0x0057, guidOctets(kReader.hostId, kReader.appId, kReader.instanceId, kReader.objectId))
            .param(0x0061, cat({guidOctets(0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x80000002), list.w(0), list.w(99)}))
            .sentinel();
        ASSERT_EQ(read(list), 1);
        read_.push_back(qos_);
        messages.push_back(dataMessage(list));
    }
    const std::string capture = pcaptest::writeUdpCapture(messages, 7400, 7411);
    const std::string out =
        pcaptest::run("tshark -r " + capture +
                      " -T fields -E separator='|' -E aggregator=',' -e rtps.param.id -e rtps.param.strength"
                      " -e rtps.param.ntpTime.sec -e rtps.param.ntpTime.fraction -e rtps.sm.seqNumber"
                      " -e rtps.param.group_coherent_set -e rtps.param.status_info 2>/dev/null");
    unlink(capture.c_str());
    std::vector<std::string> frames;
    std::string line;
    for (char c : out) {
        if (c == '\n') {
            frames.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    ASSERT_EQ(frames.size(), 2u) << out;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "little-endian" : "big-endian");
        const PRESCstReaderCollatorInlineQos &q = read_[i];
        const std::vector<std::string> f = split(frames[i], '|');
        ASSERT_EQ(f.size(), 7u) << frames[i];
        EXPECT_EQ(f[0], "0x0006,0x0023,0x002b,0x0056,0x0063,0x0070,0x0071,0x0057,0x0061,0x0001");
        EXPECT_EQ(f[1], std::to_string(q.inlineOwnershipStrength));
        EXPECT_EQ(f[2], std::to_string(q.deadline.sec) + "," + std::to_string(q.lifespan.sec));
        EXPECT_EQ(f[3], std::to_string(q.deadline.frac) + "," + std::to_string(q.lifespan.frac));
        const uint64_t coherent = ((uint64_t)(uint32_t)q.coherentSetSn.high << 32) | q.coherentSetSn.low;
        EXPECT_EQ(f[4], "1," + std::to_string(coherent) + "," + std::to_string(q.virtualSn.low))
            << "the DATA's own number, the coherent set, the original writer's number";
        EXPECT_EQ(f[5], std::to_string(q.groupCoherentSetSn.low));
        EXPECT_EQ(f[6], "0x00000003");
        EXPECT_EQ(q.messageKind, PRES_INLINE_QOS_MESSAGE_DISPOSE_UNREGISTER);
        EXPECT_EQ(q.relevant, 1);
    }
}

/* ---- Batch sample infos ------------------------------------------------------------------- */

/* One sample info: fixed part, optional timestamp and offset, then the
 * inline QoS at octetsToInlineQos. */
struct InfoBuilder {
    explicit InfoBuilder(bool be) : bigEndian(be) {}
    bool bigEndian;
    uint8_t padding = 0;
    uint8_t flags = PRES_BATCH_SAMPLE_FLAG_DATA;
    uint32_t serializedLength = 12;
    std::vector<uint8_t> timestamp; /* 8 bytes when flag 0x01 */
    int32_t offset = 1;             /* written when flag 0x04 */
    std::vector<uint8_t> inlineQos; /* written when flag 0x02 */
    int32_t toInlineQosDelta = 0;   /* added to the octetsToInlineQos written */

    std::vector<uint8_t> build() const
    {
        ListBuilder b{bigEndian, {}};
        b.bytes = {padding, flags};
        std::vector<uint8_t> rest = b.w(serializedLength);
        if (flags & PRES_BATCH_SAMPLE_FLAG_TIMESTAMP) rest = cat({rest, timestamp});
        if (flags & PRES_BATCH_SAMPLE_FLAG_SN_OFFSET) rest = cat({rest, b.w((uint32_t)offset)});
        b.u16((uint16_t)(rest.size() + toInlineQosDelta));
        b.bytes.insert(b.bytes.end(), rest.begin(), rest.end());
        if (flags & PRES_BATCH_SAMPLE_FLAG_INLINE_QOS)
            b.bytes.insert(b.bytes.end(), inlineQos.begin(), inlineQos.end());
        return b.bytes;
    }
};

class BatchSampleInfoTest : public InlineQosTest {
protected:
    int32_t readInfo(const std::vector<uint8_t> &block, bool bigEndian, uint32_t payloadLeft = 1000,
                     const PRESCstReaderCollatorBatchSampleInfo *previous = nullptr)
    {
        buffer_ = block;
        buffer_.reserve(1);
        ORXXCdrStream_initWithBuffer(&stream_, reinterpret_cast<char *>(buffer_.data()), (uint32_t)buffer_.size());
        stream_.endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
        stream_.needByteSwap = ORXCdrStream_needByteSwapFor(stream_.endianness, stream_.nativeEndianness);
        const VRAKSequenceNumber first = {0, 40};
        const ORXNtpTime firstTime = {77, 5};
        return PRESCstReaderCollator_readBatchSampleInfo(&info_, &context_, &stream_, previous, &first, &firstTime, 1,
                                                         payloadLeft, worker_);
    }
    PRESCstReaderCollatorBatchSampleInfo info_;
};

TEST_F(BatchSampleInfoTest, InfoIsReadInBothByteOrders)
{
    for (const bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        InfoBuilder plain{be};
        plain.padding = 2;
        ASSERT_EQ(readInfo(plain.build(), be), 1);
        EXPECT_EQ(info_.serializedLength, 12u);
        EXPECT_EQ(info_.serializedSize, 10);
        EXPECT_EQ(info_.sn.low, 40u) << "the first sample takes the batch's first number";
        EXPECT_EQ(info_.qos.virtualSn.low, 40u);
        EXPECT_EQ(info_.sourceTimestamp.sec, 77) << "and the DATA's timestamp";
        EXPECT_EQ(cursorOffset(), 8u);

        const PRESCstReaderCollatorBatchSampleInfo first = info_;
        InfoBuilder full{be};
        full.flags = PRES_BATCH_SAMPLE_FLAG_DATA | PRES_BATCH_SAMPLE_FLAG_TIMESTAMP | PRES_BATCH_SAMPLE_FLAG_SN_OFFSET |
                     PRES_BATCH_SAMPLE_FLAG_INLINE_QOS;
        ListBuilder t{be, {}};
        full.timestamp = cat({t.w(9), t.w(3)});
        full.offset = 5;
        ListBuilder q{be, {}};
        q.param(0x0070, std::vector<uint8_t>(16, 0x42))
            .param(0x0071, {0, 0, 0, 1})
            .param(0x0006, q.w(3)) /* not a batch parameter: skipped */
            .param(0x8011, guidOctets(0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 7))
            .sentinel();
        full.inlineQos = q.bytes;
        const std::vector<uint8_t> bytes = full.build();
        ASSERT_EQ(readInfo(bytes, be, 1000, &first), 1);
        EXPECT_EQ(info_.sourceTimestamp.sec, 9);
        EXPECT_EQ(info_.sourceTimestamp.frac, 3u);
        EXPECT_EQ(info_.sn.low, 45u);
        EXPECT_EQ(info_.qos.instanceHandle.kind, 1);
        EXPECT_EQ(info_.qos.instanceHandle.keyHash[0], 0x42);
        EXPECT_EQ(info_.qos.messageKind, PRES_INLINE_QOS_MESSAGE_DISPOSE);
        EXPECT_EQ(info_.qos.inlineOwnershipStrength, 0);
        EXPECT_EQ(info_.qos.sourceGuid.objectId, 7u);
        EXPECT_EQ(cursorOffset(), bytes.size());

        InfoBuilder later{be};
        later.flags = 0; /* no data, no key: nothing to deserialize */
        ASSERT_EQ(readInfo(later.build(), be, 1000, &first), 1);
        EXPECT_EQ(info_.serializedSize, 0);
        EXPECT_EQ(info_.sn.low, 41u) << "offset 1 by default";
        EXPECT_EQ(info_.sourceTimestamp.sec, 77) << "the previous sample's timestamp";
    }
}

TEST_F(BatchSampleInfoTest, SequenceNumberOffsetCarriesIntoTheHighWord)
{
    PRESCstReaderCollatorBatchSampleInfo previous;
    memset(&previous, 0, sizeof(previous));
    previous.sn = {0, 0xFFFFFFFFu};
    InfoBuilder b{false};
    ASSERT_EQ(readInfo(b.build(), false, 1000, &previous), 1);
    EXPECT_EQ(info_.sn.high, 1);
    EXPECT_EQ(info_.sn.low, 0u);
}

TEST_F(BatchSampleInfoTest, CorruptInfoEndsTheBatchBeforeAnythingIsRead)
{
    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>(bool)> block;
        uint32_t payloadLeft;
    };
    const Case cases[] = {
        {"paddingAboveLength",
         [](bool be) {
             InfoBuilder b{be};
             b.padding = 13;
             return b.build();
         },
         1000},
        {"lengthAboveThePayload",
         [](bool be) {
             InfoBuilder b{be};
             b.serializedLength = 1001;
             return b.build();
         },
         1000},
        {"lengthAboveWhatIsLeft",
         [](bool be) {
             InfoBuilder b{be};
             return b.build();
         },
         11},
        {"hugeLength",
         [](bool be) {
             InfoBuilder b{be};
             b.serializedLength = 0xFFFFFFF0u;
             return b.build();
         },
         0xFFFFFFFFu},
        {"sevenBytes",
         [](bool be) {
             std::vector<uint8_t> v = InfoBuilder{be}.build();
             v.resize(7);
             return v;
         },
         1000},
        {"truncatedTimestamp",
         [](bool be) {
             InfoBuilder b{be};
             b.flags |= PRES_BATCH_SAMPLE_FLAG_TIMESTAMP;
             b.timestamp = {1, 2, 3, 4};
             return b.build();
         },
         1000},
        {"truncatedOffset",
         [](bool be) {
             InfoBuilder b{be};
             b.flags |= PRES_BATCH_SAMPLE_FLAG_SN_OFFSET;
             std::vector<uint8_t> v = b.build();
             v.resize(10);
             return v;
         },
         1000},
        {"inlineQosBeyondTheBlock",
         [](bool be) {
             InfoBuilder b{be};
             b.toInlineQosDelta = 40;
             return b.build();
         },
         1000},
        {"parameterBeyondTheBlock",
         [](bool be) {
             InfoBuilder b{be};
             b.flags |= PRES_BATCH_SAMPLE_FLAG_INLINE_QOS;
             ListBuilder q{be, {}};
             q.u16(0x0070);
             q.u16(200);
             b.inlineQos = cat({q.bytes, std::vector<uint8_t>(16, 1)});
             return b.build();
         },
         1000},
        {"noSentinel",
         [](bool be) {
             InfoBuilder b{be};
             b.flags |= PRES_BATCH_SAMPLE_FLAG_INLINE_QOS;
             ListBuilder q{be, {}};
             q.param(0x0071, {0, 0, 0, 1});
             b.inlineQos = q.bytes;
             return b.build();
         },
         1000},
        {"foreignSource",
         [](bool be) {
             InfoBuilder b{be};
             b.flags |= PRES_BATCH_SAMPLE_FLAG_INLINE_QOS;
             ListBuilder q{be, {}};
             q.param(0x8011, guidOctets(0x0D0D0D0D, 1, 1, 1)).sentinel();
             b.inlineQos = q.bytes;
             return b.build();
         },
         1000},
    };
    for (const bool be : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (be ? " big-endian" : " little-endian"));
            logtest::clearCaptured();
            EXPECT_EQ(readInfo(c.block(be), be, c.payloadLeft), 0);
            EXPECT_TRUE(logtest::logged("deserialize batch sample info"));
            EXPECT_EQ(cursorOffset(), 0u);
        }
    }
    InfoBuilder exact{false};
    EXPECT_EQ(readInfo(exact.build(), false, 12), 1) << "a length equal to what is left fits";
}

TEST(BatchSampleInfoTimestamp, WireValuesMapAsStored)
{
    const struct {
        uint32_t sec, frac;
        int64_t wantSec;
        uint32_t wantFrac;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, -1, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFEu, 4294967295LL, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 7, 4294967295LL, 7},
        {0x80000000u, 1, 2147483648LL, 1},
        {3, 4, 3, 4},
    };
    for (const auto &c : cases) {
        ORXNtpTime t;
        PRESCstReaderCollatorBatchSampleInfo_toNtpTime(&t, c.sec, c.frac);
        EXPECT_EQ(t.sec, c.wantSec);
        EXPECT_EQ(t.frac, c.wantFrac);
    }
}

TEST(InlineQosDuration, WireValuesMapAsStored)
{
    const struct {
        int32_t sec;
        uint32_t frac;
        int64_t wantSec;
        uint32_t wantFrac;
    } cases[] = {
        {0x7FFFFFFF, 0xFFFFFFFFu, 4294967295LL, 0xFFFFFFFFu},
        {0x7FFFFFFF, 0, 0x7FFFFFFF, 0},
        {-1, 0xFFFFFFFFu, -1, 0xFFFFFFFFu},
        {-1, 0, -1, 0},
        {-5, 3, -5, 3},
        {0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        ORXNtpTime t;
        PRESCstReaderCollatorInlineQos_toNtpTime(&t, c.sec, c.frac);
        EXPECT_EQ(t.sec, c.wantSec);
        EXPECT_EQ(t.frac, c.wantFrac);
    }
}

} // namespace
