/* Writer-info lists of HEARTBEAT_VIRTUAL: sizes and flags of in-memory
 * lists, lazy reading of received bodies, and bodies whose counts lie. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mig/MigLog.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "mig/rtps/WriterInfoList.h"
#include "support/LogFixture.h"

using rtpstest::Bytes;

namespace {

const uint8_t GUIDS = MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_GUID_PER_VIRTUAL_WRITER;
const uint8_t SEVERAL = MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_SEVERAL_WRITERS;
const uint8_t NONE = MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_NO_VIRTUAL_WRITERS;

class RtpsWriterInfoList : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        VRAKInlineList_init(&inlineList);
        MIGRtpsWriterInfoList_initFromInlineList(&list, &inlineList);
    }
    MIGRtpsWriterInfo *addWriter(uint32_t oid)
    {
        writers.emplace_back();
        MIGRtpsWriterInfo *w = &writers.back();
        std::memset(w, 0, sizeof *w);
        w->writerGuid = {1, 2, 3, oid};
        lists.emplace_back();
        VRAKInlineList_init(&lists.back());
        w->virtualWriterInfos = &lists.back();
        EXPECT_EQ(MIGRtpsWriterInfoList_addWriterInfo(&list, w), 1);
        return w;
    }
    void addVirtual(MIGRtpsWriterInfo *w, uint32_t guidWord, uint32_t lastAvailable)
    {
        virtuals.emplace_back();
        MIGRtpsVirtualWriterInfo *v = &virtuals.back();
        std::memset(v, 0, sizeof *v);
        v->virtualGuid = {7, 7, 7, guidWord};
        v->lastAvailableVirtualSn = {0, lastAvailable};
        VRAKInlineList_addNodeToBackEA(w->virtualWriterInfos, &v->node);
    }
    VRAKInlineList inlineList;
    MIGRtpsWriterInfoList list;
    /* Stable addresses: reserved once. */
    std::vector<MIGRtpsWriterInfo> writers = std::vector<MIGRtpsWriterInfo>();
    std::vector<VRAKInlineList> lists;
    std::vector<MIGRtpsVirtualWriterInfo> virtuals;
    void reserve()
    {
        writers.reserve(8);
        lists.reserve(8);
        virtuals.reserve(16);
    }
};

TEST_F(RtpsWriterInfoList, SizesAndFlags)
{
    reserve();
    uint8_t flags = 0x01 | 0x20;
    EXPECT_EQ(MIGRtpsWriterInfoList_getSerializedSizeAndFlags(&list, &flags), 0u);
    EXPECT_EQ(flags, 0x01 | 0x20 | NONE) << "other bits kept";

    MIGRtpsWriterInfo *w = addWriter(0x100);
    MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    flags = GUIDS | SEVERAL;
    EXPECT_EQ(MIGRtpsWriterInfoList_getSerializedSizeAndFlags(&list, &flags), 0u);
    EXPECT_EQ(flags, NONE) << "one writer info, no virtual writers: the 16-octet submessage";

    addVirtual(w, 1, 5);
    addVirtual(w, 1, 6);
    MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    flags = 0;
    EXPECT_EQ(MIGRtpsWriterInfoList_getSerializedSizeAndFlags(&list, &flags), 84u);
    EXPECT_EQ(flags, 0);

    virtuals[1].virtualGuid.objectId = 2;
    MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    EXPECT_EQ(MIGRtpsWriterInfoList_getSerializedSizeAndFlags(&list, &flags), 100u);
    EXPECT_EQ(flags, GUIDS);

    addWriter(0x200);
    MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    /* 4 (writer count) + 2 x (4 + 4) + 2 x 48 */
    EXPECT_EQ(MIGRtpsWriterInfoList_getSerializedSizeAndFlags(&list, &flags), 116u);
    EXPECT_EQ(flags, GUIDS | SEVERAL);
    EXPECT_EQ(MIGRtpsWriterInfoList_getWriterInfoListSize(&list), 2u);
    EXPECT_EQ(MIGRtpsWriterInfo_getVirtualWriterInfoListSize(w), 2u);
}

TEST_F(RtpsWriterInfoList, LastAvailableVirtualSn)
{
    reserve();
    VRAKSequenceNumber out{};
    EXPECT_EQ(MIGRtpsWriterInfoList_getLastAvailableVirtualSn(&list, &out, &virtuals.emplace_back().virtualGuid), 0);
    virtuals.clear();
    MIGRtpsWriterInfo *a = addWriter(1);
    MIGRtpsWriterInfo *b = addWriter(2);
    addVirtual(a, 9, 4);
    addVirtual(a, 9, 40); /* only the first of a writer counts */
    addVirtual(b, 9, 7);
    const MIGRtpsGuid nine = {7, 7, 7, 9}, absent = {7, 7, 7, 8};
    MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    ASSERT_EQ(MIGRtpsWriterInfoList_getLastAvailableVirtualSn(&list, &out, &nine), 1);
    EXPECT_EQ(out.low, 7u);
    EXPECT_EQ(list.currentWriterInfo, a) << "the iteration state is kept";
    ASSERT_EQ(MIGRtpsWriterInfoList_getLastAvailableVirtualSn(&list, &out, &absent), 1);
    EXPECT_EQ(out.high, -1);
    EXPECT_EQ(out.low, 0xFFFFFFFFu);
    EXPECT_EQ(MIGRtpsWriterInfoList_removeAllWriterInfo(&list), 1);
    EXPECT_EQ(MIGRtpsWriterInfoList_getWriterInfoListSize(&list), 0u);
}

/* A received body written with the same layout the size function measures. */
Bytes body(bool little, uint8_t flags, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &writers)
{
    Bytes b;
    if (!(flags & (NONE | GUIDS))) rtpstest::appendGuid(b, 7, 7, 7, 0x55);
    if (flags & SEVERAL) rtpstest::append32(b, static_cast<uint32_t>(writers.size()), little);
    for (const auto &w : writers) {
        if (flags & SEVERAL) rtpstest::append32(b, w.first, false);
        if (!(flags & NONE)) rtpstest::append32(b, static_cast<uint32_t>(w.second.size()), little);
        for (uint32_t v : w.second) {
            if (flags & GUIDS) rtpstest::appendGuid(b, 7, 7, 7, v);
            for (uint32_t k = 0; k < 4; ++k) rtpstest::appendSn(b, 0, v * 10 + k, little);
        }
    }
    return b;
}

TEST_F(RtpsWriterInfoList, ReadsReceivedBodiesInEitherOrder)
{
    const MIGRtpsGuid writer = {1, 2, 3, 0xC2};
    for (bool little : {true, false}) {
        const uint8_t flags = SEVERAL | GUIDS;
        Bytes b = body(little, flags, {{0x101, {1, 2, 3}}, {0x202, {4}}});
        MIGRtpsWriterInfoList_initFromBuffer(&list, reinterpret_cast<char *>(b.data()), static_cast<uint32_t>(b.size()),
                                             static_cast<uint8_t>(flags | (little ? 1 : 0)), &writer);
        MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->writerGuid.objectId, 0x101u) << "writer ids are big-endian";
        EXPECT_EQ(w->writerGuid.hostId, 1u);
        MIGRtpsVirtualWriterInfo *v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->virtualGuid.objectId, 1u);
        EXPECT_EQ(v->lastAvailableVirtualSn.low, 11u);
        EXPECT_EQ(v->lastAvailableRtpsSn.low, 13u);
        /* Leave two virtual writers unread: the next writer skips them. */
        w = MIGRtpsWriterInfoList_getNextWriterInfo(&list);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->writerGuid.objectId, 0x202u);
        v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->lastReceivedVirtualSn.low, 40u);
        EXPECT_EQ(MIGRtpsWriterInfo_getNextVirtualWriterInfo(w), nullptr);
        EXPECT_EQ(MIGRtpsWriterInfoList_getNextWriterInfo(&list), nullptr);
        VRAKSequenceNumber last{};
        const MIGRtpsGuid three = {7, 7, 7, 3};
        ASSERT_EQ(MIGRtpsWriterInfoList_getLastAvailableVirtualSn(&list, &last, &three), 1);
        EXPECT_EQ(last.low, 31u);
    }
}

TEST_F(RtpsWriterInfoList, CommonGuidAndNoVirtualWriters)
{
    const MIGRtpsGuid writer = {1, 2, 3, 0xC2};
    Bytes b = body(true, 0, {{0, {5, 6}}});
    MIGRtpsWriterInfoList_initFromBuffer(&list, reinterpret_cast<char *>(b.data()), static_cast<uint32_t>(b.size()), 1,
                                         &writer);
    MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->writerGuid.objectId, 0xC2u) << "without 0x04 the sending writer's GUID";
    int count = 0;
    for (MIGRtpsVirtualWriterInfo *v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w); v != nullptr;
         v = MIGRtpsWriterInfo_getNextVirtualWriterInfo(w)) {
        EXPECT_EQ(v->virtualGuid.objectId, 0x55u);
        ++count;
    }
    EXPECT_EQ(count, 2);

    char nothing = 0;
    MIGRtpsWriterInfoList_initFromBuffer(&list, &nothing, 0, NONE | 1, &writer);
    w = MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    ASSERT_NE(w, nullptr) << "flag 0x08 alone: one writer info, nothing read";
    EXPECT_EQ(MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w), nullptr);
    EXPECT_EQ(MIGRtpsWriterInfoList_getNextWriterInfo(&list), nullptr);
}

/* Counts from the peer: a huge virtual-writer count must not be multiplied
 * into a small offset, and reads never pass the body. */
TEST_F(RtpsWriterInfoList, LyingCountsEndTheIteration)
{
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
    const MIGRtpsGuid writer = {1, 2, 3, 4};
    for (uint32_t lie : {0x08000000u, 0x10000000u, 0xFFFFFFFFu, 3u}) {
        Bytes b;
        rtpstest::append32(b, 2, true);    /* writers */
        rtpstest::append32(b, 0x1, false); /* writer id */
        rtpstest::append32(b, lie, true);  /* virtual writers */
        rtpstest::appendGuid(b, 7, 7, 7, 1);
        for (int k = 0; k < 4; ++k) rtpstest::appendSn(b, 0, 1, true);
        rtpstest::append32(b, 0x2, false);
        rtpstest::append32(b, 0, true);
        MIGRtpsWriterInfoList_initFromBuffer(&list, reinterpret_cast<char *>(b.data()), static_cast<uint32_t>(b.size()),
                                             SEVERAL | GUIDS | 1, &writer);
        MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w), nullptr);
        /* Skipping the rest: 48 x the count lands past the body (in 32 bits
         * some of these counts would wrap to a small offset). */
        logtest::captured().clear();
        EXPECT_EQ(MIGRtpsWriterInfoList_getNextWriterInfo(&list), nullptr) << lie;
        EXPECT_EQ(logtest::captured().size(), 1u);
        EXPECT_EQ(MIGRtpsWriterInfoList_getNextWriterInfo(&list), nullptr);
    }
}

TEST_F(RtpsWriterInfoList, CallOrderAndReceivedListLimits)
{
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
    const MIGRtpsGuid writer = {1, 2, 3, 4};
    Bytes b = body(true, SEVERAL, {{1, {1}}});
    MIGRtpsWriterInfoList_initFromBuffer(&list, reinterpret_cast<char *>(b.data()), static_cast<uint32_t>(b.size()),
                                         SEVERAL | 1, &writer);
    logtest::captured().clear();
    EXPECT_EQ(MIGRtpsWriterInfoList_getNextWriterInfo(&list), nullptr);
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_NE(logtest::captured()[0].line.find("Call MIGRtpsWriterInfoList_getFirstWriterInfo first"),
              std::string::npos);
    EXPECT_EQ(MIGRtpsWriterInfoList_getWriterInfoListSize(&list), 0xFFFFFFFFu);
    MIGRtpsWriterInfo extra{};
    EXPECT_EQ(MIGRtpsWriterInfoList_addWriterInfo(&list, &extra), 0);
    uint8_t flags = 0;
    EXPECT_EQ(MIGRtpsWriterInfoList_getSerializedSizeAndFlags(&list, &flags), 0xFFFFFFFFu);

    MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(&list);
    ASSERT_NE(w, nullptr);
    logtest::captured().clear();
    EXPECT_EQ(MIGRtpsWriterInfo_getNextVirtualWriterInfo(w), nullptr);
    ASSERT_EQ(logtest::captured().size(), 1u);
    /* A body cut inside the common GUID. */
    MIGRtpsWriterInfoList_initFromBuffer(&list, reinterpret_cast<char *>(b.data()), 10, 1, &writer);
    EXPECT_EQ(MIGRtpsWriterInfoList_getFirstWriterInfo(&list), nullptr);
    EXPECT_EQ(MIGRtpsWriterInfoList_getNextWriterInfo(&list), nullptr);
}

} // namespace
