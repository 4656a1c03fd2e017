/* Writer-history sessions: SN counters, writer-info GUIDs, keep durations,
 * the keep-duration check period, serialized data sharing and exhaustion,
 * lookups, and the failure paths of creation and of a new sample. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "writer_history/HistoryTestOwner.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/session/SessionManager.h"

namespace {

using whtest::Owner;

struct ORXNtpTime ntp(int64_t sec, uint32_t frac)
{
    struct ORXNtpTime t;
    t.sec = sec;
    t.frac = frac;
    return t;
}

struct VRAKSequenceNumber sn(int32_t high, uint32_t low)
{
    struct VRAKSequenceNumber s;
    s.high = high;
    s.low = low;
    return s;
}

/* A request in no coherent set, every other member zero. */
struct WriterHistorySessionSampleRequest plainRequest()
{
    struct WriterHistorySessionSampleRequest request;
    memset(&request, 0, sizeof(request));
    request.coherentSetSn = sn(-1, 0xFFFFFFFFu);
    return request;
}

class SessionManagerTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        listener_ = whtest::makeListener(&owner_);
        memset(&property_, 0, sizeof(property_));
        encapsulations_[0].encapsulationId = 1;
        encapsulations_[1].encapsulationId = 7;
        property_.sessionCount = 1;
        property_.maxSerializedSampleSize = 128;
        property_.maxSerializedSampleAlignment = 8;
        property_.sampleInfoSize = 64;
        property_.sampleInfoAlignment = 8;
        property_.initialSamples = 2;
        property_.maxSamples = -1;
        property_.maxSamplesPerBatch = 4;
        ORXNtpTime_setInfinite(&property_.keepDurationMin);
        ORXNtpTime_setInfinite(&property_.keepDurationMax);
        property_.encapsulationCount = 1;
        property_.encapsulations = encapsulations_;
        property_.writerInfoGuid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C2u};
        property_.filterIndexCount = -1;
        property_.listener = &listener_;
        historySn_ = sn(0, 1);
    }
    void TearDown() override
    {
        WriterHistorySessionManager_delete(manager_);
        manager_ = nullptr;
        EXPECT_EQ(owner_.buffersOut, 0);
        EXPECT_EQ(owner_.poolsCreated, owner_.poolsDeleted);
        LogFixture::TearDown();
    }

    void create(int32_t share = 0)
    {
        manager_ = WriterHistorySessionManager_new(&property_, &historySn_, share, nullptr);
        ASSERT_NE(manager_, nullptr) << logtest::allLogged();
    }

    /* A data sample of entry SN writerSn added to a session. */
    struct ZEPH_WriterHistory_Sample *add(int32_t session, const struct VRAKSequenceNumber &writerSn,
                                          int32_t *status = nullptr)
    {
        struct WriterHistorySessionSampleRequest request = plainRequest();
        request.entrySn = writerSn;
        request.withData = 1;
        struct ZEPH_WriterHistory_Sample *sample =
            WriterHistorySessionManager_getNewSample(manager_, status, session, &request, nullptr);
        if (sample != nullptr) {
            EXPECT_EQ(WriterHistorySessionManager_addSample(manager_, sample), 1);
        }
        return sample;
    }

    Owner owner_;
    struct ZEPH_WriterHistory_Listener listener_;
    struct ORXEncapsulationInfo encapsulations_[2] = {};
    struct WriterHistorySessionManagerProperty property_;
    struct VRAKSequenceNumber historySn_;
    struct WriterHistorySessionManager *manager_ = nullptr;
};

TEST_F(SessionManagerTest, SessionsWithTheirOwnCountersNumberTheirSamplesFromOne)
{
    property_.sessionCount = 2;
    create();
    /* Entries 1..3 go to session 0; only entry 3 also to session 1. */
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_NE(add(0, sn(0, i)), nullptr);
    struct ZEPH_WriterHistory_Sample *only = add(1, sn(0, 3));
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->sn.low, 1u);
    EXPECT_EQ(WriterHistorySessionSample_writerSn(only)->low, 3u);
    EXPECT_EQ(manager_->sessions[0].nextSn.low, 4u);
    EXPECT_EQ(manager_->sessions[1].nextSn.low, 2u);
    EXPECT_EQ(manager_->sessions[1].sampleCount, 1);
    EXPECT_EQ(manager_->sessions[0].nonReclaimableCount, 3);
}

TEST_F(SessionManagerTest, OneSessionSharingTheHistoryCounterGivesWriterSns)
{
    create(1);
    ASSERT_EQ(manager_->sessions[0].snCounter, &historySn_);
    for (uint32_t i = 1; i <= 3; ++i) {
        /* The history assigns the entry's SN and advances its counter. */
        const struct VRAKSequenceNumber writerSn = historySn_;
        struct ZEPH_WriterHistory_Sample *sample = add(0, writerSn);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(VRAKSequenceNumber_compareValues(&sample->sn, WriterHistorySessionSample_writerSn(sample)), 0);
        historySn_ = sn(0, historySn_.low + 1);
    }
}

/* A sample's key hash is its instance's record's up to its length (at
 * most 16 octets), zero past it even where the record holds more, and
 * none (length 0, all zero) without a key or with an empty one, even in a
 * buffer whose last sample had a whole key. */
TEST_F(SessionManagerTest, ASampleReadsTheKeyHashUpToItsLengthAndZeroPastIt)
{
    create();
    struct MIGRtpsKeyHash whole;
    for (int i = 0; i < 16; ++i) whole.value[i] = (uint8_t)(0xA0 + i);
    whole.length = 16;
    struct Case {
        uint32_t length;
        bool given;
        uint32_t expected;
    };
    const Case cases[] = {{16, true, 16}, {15, true, 15}, {5, true, 5}, {40, true, 16}, {0, true, 0}, {16, false, 0}};
    for (const Case &c : cases) {
        struct WriterHistorySessionSampleRequest request = plainRequest();
        request.entrySn = sn(0, 1);
        request.keyHash = &whole;
        struct ZEPH_WriterHistory_Sample *first =
            WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
        ASSERT_NE(first, nullptr);
        WriterHistorySessionManager_returnSample(manager_, first);
        struct MIGRtpsKeyHash record = whole;
        record.length = c.length;
        request.keyHash = c.given ? &record : nullptr;
        struct ZEPH_WriterHistory_Sample *sample =
            WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
        ASSERT_EQ(sample, first) << "the buffer the whole key was read through";
        const struct MIGRtpsKeyHash keyHash = WriterHistorySessionSample_keyHash(sample);
        EXPECT_EQ(keyHash.length, c.expected) << c.length;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(keyHash.value[i], (uint32_t)i < c.expected ? whole.value[i] : 0) << c.length << " octet " << i;
        }
        WriterHistorySessionManager_returnSample(manager_, sample);
    }
}

/* A sample counts the octets of its inline-QoS buffer in 16 bits: a
 * manager whose buffers would be larger is refused, one at the limit made,
 * and a new sample starts with no buffer even where the block's last
 * sample had one. */
TEST_F(SessionManagerTest, InlineQosBuffersStayWithinWhatASampleCounts)
{
    property_.inlineQosSize = 65536;
    EXPECT_EQ(WriterHistorySessionManager_new(&property_, &historySn_, 0, nullptr), nullptr);
    property_.inlineQosSize = 65535;
    create();
    ASSERT_NE(manager_, nullptr);
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.entrySn = sn(0, 1);
    struct ZEPH_WriterHistory_Sample *first =
        WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
    ASSERT_NE(first, nullptr);
    first->inlineQos = (char *)VRAKFastBufferPool_getBuffer(manager_->sampleInlineQosPool);
    ASSERT_NE(first->inlineQos, nullptr);
    first->inlineQosLength = 65535;
    const struct VRAKBuffer qos = WriterHistorySessionSample_inlineQos(first);
    EXPECT_EQ(qos.length, 65535);
    EXPECT_EQ(qos.pointer, first->inlineQos);
    WriterHistorySessionManager_returnSample(manager_, first);
    struct ZEPH_WriterHistory_Sample *again =
        WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
    ASSERT_EQ(again, first);
    EXPECT_EQ(WriterHistorySessionSample_inlineQos(again).pointer, nullptr);
    EXPECT_EQ(WriterHistorySessionSample_inlineQos(again).length, 0);
    WriterHistorySessionManager_returnSample(manager_, again);
}

/* An inline QoS of at most the short size is held in a buffer of the
 * short pool, a longer one in the full pool's, and each goes back to the
 * pool it came from by its length; a manager not asked for short buffers,
 * or whose inline QoS is no longer than one, has no short pool. */
TEST_F(SessionManagerTest, ShortAndFullInlineQosBuffersGoBackToTheirPools)
{
    property_.inlineQosSize = 284;
    create();
    ASSERT_NE(manager_, nullptr);
    EXPECT_EQ(manager_->sampleShortInlineQosPool, nullptr); /* none asked for */
    WriterHistorySessionManager_delete(manager_);
    property_.shortInlineQos = 1;
    create();
    ASSERT_NE(manager_, nullptr);
    ASSERT_NE(manager_->sampleShortInlineQosPool, nullptr);
    auto inUse = [](struct VRAKFastBufferPool *pool) {
        struct VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    };
    struct WriterHistorySessionSampleRequest request = plainRequest();
    std::vector<struct ZEPH_WriterHistory_Sample *> samples;
    for (const uint16_t length : {(uint16_t)24, (uint16_t)ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE, (uint16_t)33,
                                  (uint16_t)284, (uint16_t)0}) {
        request.entrySn = sn(0, (uint32_t)samples.size() + 1);
        struct ZEPH_WriterHistory_Sample *sample =
            WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
        ASSERT_NE(sample, nullptr);
        struct VRAKFastBufferPool *pool = ZEPH_WriterHistory_inlineQosPoolFor(
            manager_->sampleInlineQosPool, manager_->sampleShortInlineQosPool, length);
        EXPECT_EQ(pool, length <= ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE ? manager_->sampleShortInlineQosPool
                                                                            : manager_->sampleInlineQosPool);
        sample->inlineQos = (char *)VRAKFastBufferPool_getBuffer(pool);
        ASSERT_NE(sample->inlineQos, nullptr);
        memset(sample->inlineQos, 0x5A, length);
        sample->inlineQosLength = length;
        samples.push_back(sample);
    }
    EXPECT_EQ(inUse(manager_->sampleShortInlineQosPool), 3);
    EXPECT_EQ(inUse(manager_->sampleInlineQosPool), 2);
    for (struct ZEPH_WriterHistory_Sample *sample : samples) WriterHistorySessionManager_returnSample(manager_, sample);
    EXPECT_EQ(inUse(manager_->sampleShortInlineQosPool), 0);
    EXPECT_EQ(inUse(manager_->sampleInlineQosPool), 0);
    WriterHistorySessionManager_delete(manager_);
    manager_ = nullptr;

    property_.inlineQosSize = ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE;
    create();
    ASSERT_NE(manager_, nullptr);
    EXPECT_EQ(manager_->sampleShortInlineQosPool, nullptr);
    EXPECT_EQ(ZEPH_WriterHistory_inlineQosPoolFor(manager_->sampleInlineQosPool, nullptr, 8),
              manager_->sampleInlineQosPool);
}

TEST_F(SessionManagerTest, ANewSampleStartsInNoChainEvenFromARecycledBuffer)
{
    create();
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.entrySn = sn(0, 1);
    struct ZEPH_WriterHistory_Sample *first =
        WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->nextInSession, nullptr);
    EXPECT_EQ(first->inSessionIndex, 0);
    /* A buffer given back still linked and marked indexed is handed out
     * in no chain and no index. */
    first->nextInSession = first;
    first->inSessionIndex = 1;
    WriterHistorySessionManager_returnSample(manager_, first);
    struct ZEPH_WriterHistory_Sample *second =
        WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
    ASSERT_EQ(second, first);
    EXPECT_EQ(second->nextInSession, nullptr);
    EXPECT_EQ(second->inSessionIndex, 0);
    WriterHistorySessionManager_returnSample(manager_, second);
}

/* A sample keeps a filter status right after its record only with filter
 * indices: none at -1 (the block holds the record and its own items
 * alone), zero-filled at 0, stale and extended past 32 indices. Its
 * entry's SN follows unless its session numbers samples with the
 * history's counter (then it is the session SN). The status stays as the
 * block's last sample left it, and a new sample's own serialized-data
 * items, cleared when it is made, lie past both. */
TEST_F(SessionManagerTest, AFilterStatusFollowsTheRecordOnlyWithFilterIndices)
{
    struct Case {
        int32_t filterIndexCount;
        int32_t sessionCount;
        int32_t share;
    };
    for (const Case c : {Case{-1, 1, 0}, Case{0, 1, 0}, Case{40, 1, 0}, Case{-1, 2, 0}, Case{0, 2, 0}, Case{40, 2, 0},
                         Case{-1, 1, 1}, Case{40, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "indices " << c.filterIndexCount << ", sessions " << c.sessionCount
                                        << ", shared counter " << c.share);
        property_.filterIndexCount = c.filterIndexCount;
        property_.sessionCount = c.sessionCount;
        property_.encapsulationCount = 2;
        historySn_ = sn(0, 7);
        create(c.share);
        const bool kept = c.filterIndexCount >= 0;
        /* A sample's own items, or the pointer to its items in the pool. */
        const size_t itemsPlace = c.sessionCount == 1 ? 2 * sizeof(struct ZEPH_WriterHistory_SerializedData)
                                                      : sizeof(struct ZEPH_WriterHistory_SerializedData *);
        const size_t writerSn = c.share ? 0 : sizeof(struct VRAKSequenceNumber);
        EXPECT_EQ((size_t)VRAKFastBufferPool_getBufferSize(manager_->samplePool),
                  sizeof(struct ZEPH_WriterHistory_Sample) + (kept ? sizeof(struct COMMENDFilterStatus) : 0) +
                      writerSn + itemsPlace);
        struct ZEPH_WriterHistory_Sample *first = add(0, sn(0, 7));
        ASSERT_NE(first, nullptr);
        const struct VRAKSequenceNumber *entrySn = WriterHistorySessionSample_writerSn(first);
        EXPECT_EQ(entrySn->low, 7u);
        if (c.share) {
            EXPECT_EQ(entrySn, &first->sn) << "the session SN is the entry's";
        } else {
            EXPECT_EQ((const char *)entrySn,
                      (const char *)(first + 1) + (kept ? sizeof(struct COMMENDFilterStatus) : 0))
                << "the entry's SN follows the status";
        }
        struct COMMENDFilterStatus *status = WriterHistorySessionSample_filterStatus(first);
        if (!kept) {
            EXPECT_EQ(status, nullptr);
        } else {
            ASSERT_EQ((void *)status, (void *)(first + 1));
            EXPECT_EQ(status->result, 0u);
            EXPECT_EQ(status->validity, c.filterIndexCount > 0 ? 0xFFFFFFFFu : 0u);
            EXPECT_EQ(status->extension != nullptr, c.filterIndexCount > 32);
            status->result = 0x5A5A5A5Au;
            status->validity = 0x0F0F0F0Fu;
        }
        const struct ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(first);
        ASSERT_NE(items, nullptr);
        const char *place = (const char *)(first + 1) + (kept ? sizeof(*status) : 0) + writerSn;
        EXPECT_EQ(WriterHistorySessionSample_blockPartsSize(first), (size_t)(place - (const char *)(first + 1)));
        if (c.sessionCount == 1) {
            EXPECT_EQ((const char *)items, place) << "the sample's own items follow the status and the entry's SN";
        } else {
            const struct ZEPH_WriterHistory_SerializedData *pointed = nullptr;
            memcpy(&pointed, place, sizeof(pointed));
            EXPECT_EQ(pointed, items) << "the pointer to the pool's items follows the status and the entry's SN";
        }
        EXPECT_EQ(WriterHistorySessionManager_removeSample(manager_, first), 1);
        WriterHistorySessionManager_returnSample(manager_, first);
        struct ZEPH_WriterHistory_Sample *second = add(0, sn(0, 8));
        ASSERT_EQ(second, first) << "the block comes back";
        if (kept) {
            ASSERT_EQ(WriterHistorySessionSample_filterStatus(second), status);
            EXPECT_EQ(status->result, 0x5A5A5A5Au) << "clearing the new sample's items left the status";
            EXPECT_EQ(status->validity, 0x0F0F0F0Fu);
        } else {
            EXPECT_EQ(WriterHistorySessionSample_filterStatus(second), nullptr);
        }
        WriterHistorySessionManager_delete(manager_);
        manager_ = nullptr;
    }
}

/* The time a sample's keep duration keeps it to lives in its extra record,
 * made for it only in the keep-duration mode or while the session's next
 * expiry is finite: outside both a plain sample has no record and reads
 * infinite; in the mode it keeps its sample time plus the check period and
 * lowers the session's expiry; after the mode, it keeps the session's
 * expiry as it was when the sample was made. */
TEST_F(SessionManagerTest, AKeepDurationTimeTakesAnExtraRecordOnlyWhereTheSessionHasOne)
{
    property_.keepDurationMin = ntp(4, 0);
    property_.keepDurationMax = ntp(4, 0);
    create();
    struct WriterHistorySession *own = &manager_->sessions[0];
    ASSERT_TRUE(ORXNtpTime_isInfinite(&own->nextKeepDurationExpiry));
    const struct ORXNtpTime at10 = ntp(10, 0);
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.withData = 1;
    request.sampleTime = &at10;
    auto make = [&](uint32_t n) {
        request.entrySn = sn(0, n);
        struct ZEPH_WriterHistory_Sample *sample =
            WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
        EXPECT_NE(sample, nullptr);
        if (sample != nullptr) {
            EXPECT_EQ(WriterHistorySessionManager_addSample(manager_, sample), 1);
        }
        return sample;
    };

    struct ZEPH_WriterHistory_Sample *plain = make(1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->extra, nullptr);
    EXPECT_TRUE(ORXNtpTime_isInfinite(WriterHistorySessionSample_keepUntil(plain)));

    own->keepDurationMode = 1;
    struct ZEPH_WriterHistory_Sample *kept = make(2);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->extra, nullptr);
    struct ORXNtpTime expected;
    ORXNtpTime_add(&expected, &at10, &manager_->keepDurationCheckPeriod);
    EXPECT_EQ(ORXNtpTime_compare(WriterHistorySessionSample_keepUntil(kept), &expected), 0);
    EXPECT_EQ(ORXNtpTime_compare(&own->nextKeepDurationExpiry, &expected), 0) << "the session's expiry is lowered";

    own->keepDurationMode = 0;
    struct ZEPH_WriterHistory_Sample *after = make(3);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after->extra, nullptr) << "the session's expiry is finite";
    own->nextKeepDurationExpiry = ntp(99, 0);
    EXPECT_EQ(ORXNtpTime_compare(WriterHistorySessionSample_keepUntil(after), &expected), 0)
        << "the expiry as it was when the sample was made";
    EXPECT_TRUE(ORXNtpTime_isInfinite(WriterHistorySessionSample_keepUntil(plain)));
}

TEST_F(SessionManagerTest, SnCarriesIntoTheHighHalf)
{
    create();
    manager_->sessions[0].nextSn = sn(0, 0xFFFFFFFFu);
    ASSERT_NE(add(0, sn(0, 1)), nullptr);
    EXPECT_EQ(manager_->sessions[0].nextSn.high, 1);
    EXPECT_EQ(manager_->sessions[0].nextSn.low, 0u);
}

TEST_F(SessionManagerTest, WriterInfoGuidsStepBy256AndKeepDurationStartsAtTheMidpoint)
{
    property_.sessionCount = 3;
    property_.keepDurationMin = ntp(1, 0);
    property_.keepDurationMax = ntp(4, 0x80000000u);
    create();
    for (int32_t i = 0; i < 3; ++i) {
        const struct MIGRtpsGuid &guid = manager_->sessions[i].writerInfo.writerGuid;
        EXPECT_EQ(guid.hostId, property_.writerInfoGuid.hostId);
        EXPECT_EQ(guid.appId, property_.writerInfoGuid.appId);
        EXPECT_EQ(guid.instanceId, property_.writerInfoGuid.instanceId);
        EXPECT_EQ(guid.objectId, property_.writerInfoGuid.objectId + 256u * (uint32_t)i);
        EXPECT_EQ(manager_->sessions[i].keepDuration.sec, 2);
        EXPECT_EQ(manager_->sessions[i].keepDuration.frac, 0xC0000000u);
        EXPECT_EQ(manager_->sessions[i].protocolAckRequired, 1);
        EXPECT_TRUE(ORXNtpTime_isInfinite(&manager_->sessions[i].nextKeepDurationExpiry));
    }
}

TEST_F(SessionManagerTest, InfiniteMinimumKeepDurationIsInfinite)
{
    property_.keepDurationMax = ntp(4, 0);
    create();
    EXPECT_TRUE(ORXNtpTime_isInfinite(&manager_->sessions[0].keepDuration));
}

/* The check period: (batching, A, B, samples per batch, duration) → period. */
struct PeriodCase {
    const char *name;
    int32_t batching;
    int32_t divisor;
    int32_t sampleCount;
    int32_t perBatch;
    struct ORXNtpTime duration;
    struct ORXNtpTime expected;
};

class KeepDurationPeriodTest : public SessionManagerTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(KeepDurationPeriodTest, PeriodFollowsTheCounts)
{
    const PeriodCase &c = GetParam();
    property_.batchingEnabled = c.batching;
    property_.keepDurationCheckDivisor = c.divisor;
    property_.keepDurationCheckSampleCount = c.sampleCount;
    property_.maxSamplesPerBatch = c.perBatch;
    create();
    EXPECT_EQ(WriterHistorySessionManager_setSampleKeepDuration(manager_, 0, &c.duration), 0);
    EXPECT_EQ(manager_->sessions[0].keepDuration.sec, c.duration.sec);
    EXPECT_EQ(manager_->keepDurationCheckPeriod.sec, c.expected.sec);
    EXPECT_EQ(manager_->keepDurationCheckPeriod.frac, c.expected.frac);
}

const struct ORXNtpTime kDefaultPeriod = {0, 429496u};

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepDurationPeriodTest,
    ::testing::Values(
        PeriodCase{"plain_divided_by_sample_count", 0, 0, 4, 0, {10, 0}, {2, 0x80000000u}},
        PeriodCase{"plain_without_count_default", 0, 0, 0, 0, {10, 0}, kDefaultPeriod},
        PeriodCase{"batch_divided_by_divisor", 1, 5, 0, 8, {10, 0}, {2, 0}},
        /* 8 s x 2 x 65500 / 65536 / 4 = 3.9978 s, in 16 fraction bits: 3 + 0xFF70 / 65536 */
        PeriodCase{"batch_from_samples_per_batch", 1, 0, 2, 4, {8, 0}, {3, 0xFF700000u}},
        PeriodCase{"batch_without_batch_limit_default", 1, 0, 2, 0, {8, 0}, kDefaultPeriod},
        PeriodCase{"batch_unlimited_batch_default", 1, 0, 2, -1, {8, 0}, kDefaultPeriod},
        PeriodCase{"batch_without_counts_default", 1, 0, 0, 4, {8, 0}, kDefaultPeriod},
        PeriodCase{"large_duration_does_not_wrap", 1, 0, 0x7FFFFFFF, 1, {0xFFFFFFF0, 0}, {0xFFFFFFFF, 0xFFFF0000u}}),
    [](const ::testing::TestParamInfo<PeriodCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SessionManagerTest, SharedSerializedDataGoesBackOnceWithItsLastSample)
{
    property_.sessionCount = 2;
    create();
    struct ZEPH_WriterHistory_Sample *first = add(0, sn(0, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(WriterHistorySessionSample_serializedData(first)[0].buffer.pointer, nullptr);
    EXPECT_EQ(owner_.buffersOut, 1);
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.entrySn = sn(0, 1);
    request.sharedSerializedData = WriterHistorySessionSample_serializedData(first);
    request.sharedRefCount = WriterHistorySessionSample_dataRefCount(manager_, first);
    int32_t status = -1;
    struct ZEPH_WriterHistory_Sample *second =
        WriterHistorySessionManager_getNewSample(manager_, &status, 1, &request, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(status, WRITER_HISTORY_SESSION_STATUS_OK);
    EXPECT_EQ(*WriterHistorySessionSample_dataRefCount(manager_, first), 2);
    ASSERT_EQ(WriterHistorySessionManager_addSample(manager_, second), 1);
    ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, first), 1);
    WriterHistorySessionManager_returnSample(manager_, first);
    EXPECT_EQ(owner_.buffersOut, 1);
    EXPECT_EQ(*WriterHistorySessionSample_dataRefCount(manager_, second), 1);
    ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, second), 1);
    WriterHistorySessionManager_returnSample(manager_, second);
    EXPECT_EQ(owner_.buffersOut, 0);
}

/* What a sample keeps beyond a plain write (its cookie, a batch's parts,
 * its coherent set, a priority other than 0) lives in an extra record that
 * only such a sample has (a batch's priority can be set later):
 * the cookie copied into a buffer of the cookie pool when it fits, else of
 * the heap; the record and what it holds go back with the sample, also
 * while another session's sample still shares its serialized data, and
 * the next sample of the recycled block starts without one. */
enum class Coherent { None, InSet, EndOfSet };
struct ExtraCase {
    const char *name;
    int32_t cookieLength;
    bool batch;
    Coherent coherent;
    int32_t priority;
};

class SampleExtraTest : public SessionManagerTest, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(SampleExtraTest, OnlyACookieABatchACoherentSetOrAPriorityMakesOneAndItGoesBackWithTheSample)
{
    const ExtraCase &c = GetParam();
    property_.sessionCount = 2;
    property_.cookieSize = 8;
    property_.batchingEnabled = 1;
    create();
    char cookieBytes[12] = "cookie-data";
    const struct VRAKBuffer cookie = {c.cookieLength, cookieBytes};
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.entrySn = sn(0, 1);
    request.withData = 1;
    request.batch = c.batch;
    request.cookie = &cookie;
    if (c.coherent != Coherent::None) request.coherentSetSn = sn(0, 7);
    if (c.coherent == Coherent::EndOfSet) {
        request.kind = ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET;
        request.withData = 0;
    }
    request.coherentSetSampleCount = 3; /* read for the end of a set only */
    request.priority = c.priority;
    int32_t status = -1;
    struct ZEPH_WriterHistory_Sample *s =
        WriterHistorySessionManager_getNewSample(manager_, &status, 0, &request, nullptr);
    ASSERT_NE(s, nullptr) << logtest::allLogged();
    const struct VRAKBuffer *kept = WriterHistorySessionSample_cookie(s);
    ASSERT_EQ(kept->length, c.cookieLength);
    if (c.cookieLength > 0) {
        EXPECT_NE(kept->pointer, cookieBytes) << "a copy";
        EXPECT_EQ(memcmp(kept->pointer, cookieBytes, (size_t)c.cookieLength), 0);
    }
    const bool extra = c.cookieLength > 0 || c.batch || c.coherent != Coherent::None || c.priority != 0;
    ASSERT_EQ(s->extra != nullptr, extra);
    EXPECT_EQ(WriterHistorySessionSample_priority(s), c.priority);
    if (c.batch) {
        WriterHistorySessionSample_setBatchPriority(s, c.priority + 5);
        EXPECT_EQ(WriterHistorySessionSample_priority(s), c.priority + 5);
    }
    EXPECT_EQ(WriterHistorySessionSample_coherentSetSn(s)->low, c.coherent != Coherent::None ? 7u : 0xFFFFFFFFu);
    EXPECT_EQ(WriterHistorySessionSample_coherentSetSn(s)->high, c.coherent != Coherent::None ? 0 : -1);
    EXPECT_EQ(WriterHistorySessionSample_coherentSetSampleCount(s), c.coherent == Coherent::EndOfSet ? 3 : 0);
    if (extra) {
        EXPECT_EQ(s->extra->cookieFromPool, c.cookieLength > 0 && c.cookieLength <= 8);
    }
    EXPECT_EQ(WriterHistorySessionSample_batchStatus(s) != nullptr, c.batch);
    EXPECT_EQ(WriterHistorySessionSample_sampleInfos(s) != nullptr, c.batch);
    ASSERT_EQ(WriterHistorySessionManager_addSample(manager_, s), 1);

    /* Session 1 shares the serialized data and outlives the sample. */
    struct WriterHistorySessionSampleRequest shared = plainRequest();
    shared.entrySn = sn(0, 1);
    shared.sharedSerializedData = WriterHistorySessionSample_serializedData(s);
    shared.sharedRefCount = WriterHistorySessionSample_dataRefCount(manager_, s);
    struct ZEPH_WriterHistory_Sample *other =
        WriterHistorySessionManager_getNewSample(manager_, &status, 1, &shared, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->extra, nullptr);
    ASSERT_EQ(WriterHistorySessionManager_addSample(manager_, other), 1);
    ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, s), 1);
    WriterHistorySessionManager_returnSample(manager_, s);
    for (struct VRAKFastBufferPool *pool : {manager_->sampleExtraPool, manager_->cookiePool}) {
        struct VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        EXPECT_EQ(info.buffersInUse, 0) << VRAKFastBufferPool_getBufferSize(pool) << "-byte pool";
    }
    ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, other), 1);
    WriterHistorySessionManager_returnSample(manager_, other);

    struct ZEPH_WriterHistory_Sample *next = add(0, sn(0, 2));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->extra, nullptr);
    EXPECT_EQ(WriterHistorySessionSample_cookie(next)->length, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleExtraTest,
                         ::testing::Values(ExtraCase{"Plain", 0, false, Coherent::None, 0},
                                           ExtraCase{"PoolCookie", 4, false, Coherent::None, 0},
                                           ExtraCase{"HeapCookie", 12, false, Coherent::None, 0},
                                           ExtraCase{"Batch", 0, true, Coherent::None, 0},
                                           ExtraCase{"BatchWithCookie", 4, true, Coherent::None, 0},
                                           ExtraCase{"InCoherentSet", 0, false, Coherent::InSet, 0},
                                           ExtraCase{"EndOfCoherentSet", 0, false, Coherent::EndOfSet, 0},
                                           ExtraCase{"BatchInCoherentSet", 4, true, Coherent::InSet, 0},
                                           ExtraCase{"Priority", 0, false, Coherent::None, 3},
                                           ExtraCase{"NegativePriorityWithCookie", 4, false, Coherent::None, -2},
                                           ExtraCase{"BatchWithPriority", 0, true, Coherent::None, 7}),
                         [](const ::testing::TestParamInfo<ExtraCase> &i) { return std::string(i.param.name); });

/* Where a sample's serialized-data items live: after the record in the
 * sample's own block when nothing can share them (one session, not
 * historical), else in a counted block of the manager's pool. Either way
 * the owner's buffer goes back with the sample, a recycled sample starts
 * with clear items, and the most samples a session may hold stays the
 * limit of new samples. */
struct ItemsCase {
    const char *name;
    int32_t sessions;
    bool historical;
    bool own;
};

class SerializedItemsTest : public SessionManagerTest, public ::testing::WithParamInterface<ItemsCase> {};

TEST_P(SerializedItemsTest, ItemsLiveWhereNothingCanOutliveThem)
{
    const ItemsCase &c = GetParam();
    property_.sessionCount = c.sessions;
    property_.maxSamples = 2;
    create();
    const int32_t last = c.sessions - 1;
    manager_->sessions[last].historical = c.historical ? 1 : 0;
    struct ZEPH_WriterHistory_Sample *first = add(last, sn(0, 1));
    ASSERT_NE(first, nullptr);
    /* Past the record and the entry's SN (the sessions number their own
     * samples). */
    const char *afterRecord = (const char *)(first + 1) + sizeof(struct VRAKSequenceNumber);
    EXPECT_EQ((const char *)WriterHistorySessionSample_serializedData(first) == afterRecord, c.own);
    EXPECT_EQ(WriterHistorySessionSample_dataRefCount(manager_, first) == nullptr, c.own);
    EXPECT_EQ(WriterHistorySessionSample_serializedData(first)[0].encapsulationId, 1);
    ASSERT_NE(WriterHistorySessionSample_serializedData(first)[0].buffer.pointer, nullptr);
    EXPECT_EQ(owner_.buffersOut, 1);
    ASSERT_NE(add(last, sn(0, 2)), nullptr);
    /* Two samples per session at most: a third is refused while they are
     * held (one session: the pool of samples refuses it). */
    if (c.sessions == 1) {
        int32_t status = -1;
        EXPECT_EQ(add(last, sn(0, 3), &status), nullptr);
        EXPECT_EQ(status, WRITER_HISTORY_SESSION_STATUS_ERROR);
    }
    ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, first), 1);
    WriterHistorySessionManager_returnSample(manager_, first);
    EXPECT_EQ(owner_.buffersOut, 1);
    /* The recycled block: a sample without data has clear items. */
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.entrySn = sn(0, 4);
    struct ZEPH_WriterHistory_Sample *empty =
        WriterHistorySessionManager_getNewSample(manager_, nullptr, last, &request, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(WriterHistorySessionSample_serializedData(empty)[0].buffer.pointer, nullptr);
    EXPECT_EQ(WriterHistorySessionSample_serializedData(empty)[0].ownership, 0);
    WriterHistorySessionManager_returnSample(manager_, empty);
    EXPECT_EQ(owner_.buffersOut, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerializedItemsTest,
                         ::testing::Values(ItemsCase{"one_session_own_block", 1, false, true},
                                           ItemsCase{"one_historical_session_pool", 1, true, false},
                                           ItemsCase{"two_sessions_pool", 2, false, false}),
                         [](const ::testing::TestParamInfo<ItemsCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* The owner's getBuffer, every second buffer one byte short of the
 * room: an owner whose buffers differ in length. */
int g_unevenCalls = 0;
int32_t getUnevenBuffer(void *allocator, struct VRAKBuffer *buffer, uint16_t id) noexcept
{
    const int32_t ok = whtest::getBuffer(allocator, buffer, id);
    if (ok && buffer->pointer != nullptr && (g_unevenCalls++ % 2) == 1) --buffer->length;
    return ok;
}

/* The owner's getBuffer sizing each buffer by its sample: half the
 * largest serialized sample. */
int32_t getShortBuffer(void *allocator, struct VRAKBuffer *buffer, uint16_t id) noexcept
{
    const int32_t ok = whtest::getBuffer(allocator, buffer, id);
    if (ok && buffer->pointer != nullptr) buffer->length /= 2;
    return ok;
}

/* A sample given back with keepSessionSample lends its block and buffer
 * to the next new sample only where that buffer can stand for the owner's
 * getBuffer: one encapsulation, buffers of one length that holds the
 * largest sample, a next sample that takes data. What the next sample does not take goes back with
 * releaseKeptSample: the owner gets every buffer back either way. */
TEST_F(SessionManagerTest, AKeptSampleLendsItsBufferOnlyWhereGetBufferWouldGiveTheSame)
{
    struct Case {
        const char *name;
        int32_t encapsulations;
        bool uneven;   /* the owner's buffers differ in length */
        bool sized;    /* the owner's buffers are shorter than the largest sample */
        bool nextData; /* the next sample takes data */
        bool lent;     /* the next sample has the kept buffer */
    };
    static const Case cases[] = {
        {"OneEncapsulation", 1, false, false, true, true},   {"NextSampleWithoutData", 1, false, false, false, false},
        {"UnevenBuffers", 1, true, false, true, false},      {"BuffersSizedBySample", 1, false, true, true, false},
        {"TwoEncapsulations", 2, false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_unevenCalls = 0;
        property_.encapsulationCount = c.encapsulations;
        listener_.getBuffer = c.uneven ? getUnevenBuffer : c.sized ? getShortBuffer : whtest::getBuffer;
        create();
        struct ZEPH_WriterHistory_Sample *first = add(0, sn(0, 1));
        ASSERT_NE(first, nullptr);
        if (c.uneven) {
            ASSERT_NE(add(0, sn(0, 2)), nullptr) << "a second buffer, one byte shorter";
        }
        struct ZEPH_WriterHistory_SerializedData *item = WriterHistorySessionSample_serializedData(first);
        char *const buffer = item->buffer.pointer;
        const int32_t room = item->buffer.length;
        item->buffer.length = 5; /* as a serialization leaves it */
        const int32_t held = owner_.buffersOut;
        ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, first), 1);
        WriterHistorySessionManager_keepSessionSample(manager_, &manager_->sessions[0], first);
        EXPECT_EQ(manager_->keptSample, first);
        EXPECT_EQ(manager_->keptBuffer != nullptr, c.lent || !c.nextData);
        struct WriterHistorySessionSampleRequest request = plainRequest();
        request.entrySn = sn(0, 3);
        request.withData = c.nextData ? 1 : 0;
        struct ZEPH_WriterHistory_Sample *next =
            WriterHistorySessionManager_getNewSample(manager_, nullptr, 0, &request, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next, first) << "the kept block is the next sample's";
        WriterHistorySessionManager_releaseKeptSample(manager_);
        EXPECT_EQ(manager_->keptSample, nullptr);
        EXPECT_EQ(manager_->keptBuffer, nullptr);
        const struct ZEPH_WriterHistory_SerializedData *nextItem = WriterHistorySessionSample_serializedData(next);
        /* A buffer given back may come back from the owner's pool as
         * well: only a lent one is known to be the same. */
        if (c.lent) {
            EXPECT_EQ(nextItem[0].buffer.pointer, buffer);
        }
        if (c.nextData) {
            EXPECT_EQ(nextItem[0].buffer.length, room) << "the buffer's whole room";
            EXPECT_EQ(nextItem[0].ownership, 1);
        }
        EXPECT_EQ(owner_.buffersOut, held - c.encapsulations + (c.nextData ? c.encapsulations : 0));
        WriterHistorySessionManager_returnSample(manager_, next);
        WriterHistorySessionManager_delete(manager_);
        manager_ = nullptr;
        EXPECT_EQ(owner_.buffersOut, 0);
    }
}

TEST_F(SessionManagerTest, ExhaustedOwnerBuffersGiveFiveAndLogOnlyAtDebugLevel)
{
    owner_.poolMaximum = 1;
    property_.initialSamples = 1;
    create();
    ASSERT_NE(add(0, sn(0, 1)), nullptr);
    const char *text = "No more buffers for serialized data allocation in session 0 and encapsulation 1";
    const uint32_t savedMask = ZEPH_WriterHistory_Log_g_instrumentationMask;
    const uint32_t savedSub = ZEPH_WriterHistory_Log_g_submoduleMask;
    ZEPH_WriterHistory_Log_g_submoduleMask = 0xFFFFFFFFu;
    for (const uint32_t mask :
         {ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL, ORX_LOG_BIT_DEBUG}) {
        ZEPH_WriterHistory_Log_g_instrumentationMask = mask;
        logtest::clearCaptured();
        int32_t status = -1;
        EXPECT_EQ(add(0, sn(0, 2), &status), nullptr);
        EXPECT_EQ(status, WRITER_HISTORY_SESSION_STATUS_OUT_OF_RESOURCES);
        EXPECT_EQ(logtest::logged(text), mask == ORX_LOG_BIT_DEBUG) << logtest::allLogged();
    }
    ZEPH_WriterHistory_Log_g_instrumentationMask = savedMask;
    ZEPH_WriterHistory_Log_g_submoduleMask = savedSub;
    /* The failed samples left nothing behind: the session still holds one. */
    EXPECT_EQ(manager_->sessions[0].sampleCount, 1);
    EXPECT_EQ(manager_->sessions[0].nextSn.low, 2u);
}

TEST_F(SessionManagerTest, LookupsBySn)
{
    create();
    for (uint32_t i = 1; i <= 4; ++i) ASSERT_NE(add(0, sn(0, 10 + i)), nullptr);
    struct ZEPH_WriterHistory_Sample *sample = nullptr;
    struct VRAKSequenceNumber first = {}, firstWriter = {}, last = {};
    const struct VRAKSequenceNumber three = sn(0, 3), nine = sn(0, 9);
    EXPECT_EQ(WriterHistorySessionManager_findSample(manager_, &sample, &first, &firstWriter, &last, 0, &three), 0);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(WriterHistorySessionSample_writerSn(sample)->low, 13u);
    EXPECT_EQ(first.low, 1u);
    EXPECT_EQ(firstWriter.low, 11u);
    EXPECT_EQ(last.low, 4u);
    EXPECT_EQ(WriterHistorySessionManager_findSample(manager_, &sample, &first, &firstWriter, &last, 0, &nine),
              WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND);
    EXPECT_EQ(sample, nullptr);

    WriterHistorySessionManager_findFirstSampleFromSn(manager_, &sample, &three, 0);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sn.low, 3u);
    WriterHistorySessionManager_findFirstSampleFromSn(manager_, &sample, &nine, 0);
    EXPECT_EQ(sample, nullptr);
    EXPECT_EQ(WriterHistorySessionManager_beginSampleIteration(manager_, 0, &three), 0);
    EXPECT_EQ(manager_->sessions[0].iteratorStart->sn.low, 3u);
    EXPECT_EQ(WriterHistorySessionManager_beginSampleIteration(manager_, 0, &nine),
              WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND);

    /* Nothing acknowledged: the first sample is the first non-reclaimable;
     * all acknowledged: the next SN and an infinite time. */
    struct VRAKSequenceNumber firstUnacked = {};
    struct ORXNtpTime until = {};
    WriterHistorySessionManager_getFirstNonReclaimableSample(manager_, &firstUnacked, &until, 0);
    EXPECT_EQ(firstUnacked.low, 1u);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&until));
    for (struct ZEPH_WriterHistory_Sample *s = manager_->sessions[0].firstSample; s != nullptr; s = s->nextInSession) {
        s->acknowledged = 1;
    }
    WriterHistorySessionManager_getFirstNonReclaimableSample(manager_, &firstUnacked, &until, 0);
    EXPECT_EQ(firstUnacked.low, 5u);
    EXPECT_EQ(until.frac, 0xFFFFFFFFu);
}

/* A session's chain and its index against the samples it should hold,
 * through removals from the front, from the back (the last indexed
 * sample goes with nothing after it), of every other sample and in a
 * scattered order, with samples added in between: the chain holds those
 * samples in SN order, every SN is found or not as it should be (a look-up
 * from an SN gives the first at or above it), and from an indexed sample
 * (or the first) no more than the spacing lie before the next. */
TEST_F(SessionManagerTest, TheChainAndItsIndexFollowEveryOrderOfRemoval)
{
    enum Order { kFront, kBack, kEveryOther, kScattered };
    constexpr uint32_t kAdded = 150;
    for (const Order order : {kFront, kBack, kEveryOther, kScattered}) {
        SCOPED_TRACE(testing::Message() << "order " << (int)order);
        create();
        std::vector<struct ZEPH_WriterHistory_Sample *> held;
        uint32_t next = 1;
        uint32_t seed = 12345;
        auto addOne = [&]() {
            struct ZEPH_WriterHistory_Sample *sample = add(0, sn(0, next));
            ASSERT_NE(sample, nullptr);
            ASSERT_EQ(sample->sn.low, next);
            held.push_back(sample);
            ++next;
        };
        auto check = [&]() {
            const struct WriterHistorySession &session = manager_->sessions[0];
            ASSERT_EQ(session.sampleCount, (int32_t)held.size());
            size_t i = 0;
            int32_t run = 0;
            for (const struct ZEPH_WriterHistory_Sample *s = session.firstSample; s != nullptr;
                 s = s->nextInSession, ++i) {
                ASSERT_LT(i, held.size());
                EXPECT_EQ(s, held[i]);
                run = s->inSessionIndex ? 1 : run + 1;
                EXPECT_LE(run, WRITER_HISTORY_SESSION_INDEX_SPACING) << "at SN " << s->sn.low;
            }
            EXPECT_EQ(i, held.size());
            EXPECT_EQ(session.lastSample, held.empty() ? nullptr : held.back());
            size_t at = 0;
            for (uint32_t low = 1; low <= next; ++low) {
                while (at < held.size() && held[at]->sn.low < low) ++at;
                const struct VRAKSequenceNumber wanted = sn(0, low);
                struct ZEPH_WriterHistory_Sample *found = nullptr;
                const int32_t rc =
                    WriterHistorySessionManager_findSample(manager_, &found, nullptr, nullptr, nullptr, 0, &wanted);
                const bool present = at < held.size() && held[at]->sn.low == low;
                EXPECT_EQ(rc, present ? 0 : WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND) << "SN " << low;
                EXPECT_EQ(found, present ? held[at] : nullptr) << "SN " << low;
                WriterHistorySessionManager_findFirstSampleFromSn(manager_, &found, &wanted, 0);
                EXPECT_EQ(found, at < held.size() ? held[at] : nullptr) << "from SN " << low;
            }
        };
        auto removeAt = [&](size_t i) {
            struct ZEPH_WriterHistory_Sample *sample = held[i];
            ASSERT_EQ(WriterHistorySessionManager_removeSample(manager_, sample), 1);
            EXPECT_EQ(sample->nextInSession, nullptr);
            EXPECT_EQ(sample->inSessionIndex, 0);
            EXPECT_EQ(WriterHistorySessionManager_removeSample(manager_, sample), 0) << "already out";
            WriterHistorySessionManager_returnSample(manager_, sample);
            held.erase(held.begin() + (ptrdiff_t)i);
        };
        for (uint32_t i = 0; i < kAdded; ++i) addOne();
        check();
        for (int round = 0; !held.empty(); ++round) {
            size_t i = 0;
            switch (order) {
            case kFront: i = 0; break;
            case kBack: i = held.size() - 1; break;
            case kEveryOther: i = (size_t)(2 * round) % held.size(); break;
            case kScattered:
                seed = seed * 1103515245u + 12345u;
                i = (seed >> 8) % held.size();
                break;
            }
            removeAt(i);
            /* Now and then a sample joins at the end. */
            if (round % 5 == 4 && next < 2 * kAdded) addOne();
            if (round % 7 == 0 || held.size() < 20) check();
            if (HasFatalFailure() || HasFailure()) break;
        }
        check();
        WriterHistorySessionManager_delete(manager_);
        manager_ = nullptr;
    }
}

TEST_F(SessionManagerTest, BatchSampleIsTheOpenBatchUntilAdded)
{
    property_.batchingEnabled = 1;
    property_.encapsulationCount = 2;
    property_.sessionCount = 2;
    create();
    struct WriterHistorySessionSampleRequest request = plainRequest();
    request.entrySn = sn(0, 1);
    request.batch = 1;
    request.kind = ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH;
    int32_t status = -1;
    struct ZEPH_WriterHistory_Sample *batch =
        WriterHistorySessionManager_getNewSample(manager_, &status, 1, &request, nullptr);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(manager_->sessions[1].openBatch, batch);
    /* Its entries are an array of its own, not the one-entry slot. */
    EXPECT_TRUE(batch->hasEntryArray);
    EXPECT_EQ(WriterHistorySessionSample_entries(batch), (void **)(void *)(batch->entryArray + 1));
    EXPECT_EQ(WriterHistorySessionSample_entryCount(batch), 0);
    EXPECT_NE(WriterHistorySessionSample_batchStatus(batch), nullptr);
    EXPECT_NE(WriterHistorySessionSample_sampleInfos(batch)[1].pointer, nullptr);
    EXPECT_EQ(owner_.buffersOut, 2);
    ASSERT_EQ(WriterHistorySessionManager_addSample(manager_, batch), 1);
    EXPECT_EQ(manager_->sessions[1].openBatch, nullptr);
    EXPECT_EQ(batch->inProgress, 0);
    EXPECT_EQ(batch->reclaimable, 1);
    /* A batch left open is given back by delete (checked in TearDown). */
    EXPECT_NE(WriterHistorySessionManager_getNewSample(manager_, &status, 0, &request, nullptr), nullptr);
}

TEST_F(SessionManagerTest, ReachesNoSessionOutsideTheRange)
{
    create();
    struct WriterHistorySessionSampleRequest request = plainRequest();
    int32_t status = -1;
    EXPECT_EQ(WriterHistorySessionManager_getNewSample(manager_, &status, 1, &request, nullptr), nullptr);
    EXPECT_EQ(status, WRITER_HISTORY_SESSION_STATUS_ERROR);
    EXPECT_EQ(WriterHistorySessionManager_getNewSample(manager_, &status, -1, &request, nullptr), nullptr);
    const struct ORXNtpTime one = ntp(1, 0);
    EXPECT_EQ(WriterHistorySessionManager_setSampleKeepDuration(manager_, 5, &one), 0);
}

/* A sample holds its session's index in 16 bits: a manager takes up to
 * 32767 sessions, and a sample of the last one names it and goes back to
 * it; one more session is refused. */
TEST_F(SessionManagerTest, TheLastSessionOfTheLargestManagerKeepsItsSamples)
{
    property_.sessionCount = INT16_MAX + 1;
    EXPECT_EQ(WriterHistorySessionManager_new(&property_, &historySn_, 0, nullptr), nullptr);
    property_.sessionCount = INT16_MAX;
    property_.initialSamples = 0;
    create();
    const int32_t last = INT16_MAX - 1;
    struct ZEPH_WriterHistory_Sample *sample = add(last, sn(0, 9));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sessionId, last);
    const struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager_, last);
    EXPECT_EQ(session->sampleCount, 1);
    EXPECT_EQ(WriterHistorySessionManager_removeSample(manager_, sample), 1);
    EXPECT_EQ(session->sampleCount, 0) << "the sample left the session it names";
    EXPECT_EQ(WriterHistorySessionManager_returnSample(manager_, sample), 1);
}

TEST_F(SessionManagerTest, EveryFailurePathOfCreationAndOfANewSampleFreesWhatItTook)
{
    for (const int32_t batching : {0, 1}) {
        property_.batchingEnabled = batching;
        property_.encapsulationCount = 2;
        property_.sessionCount = 2;
        property_.cookieSize = 8;
        property_.inlineQosSize = 32;
        property_.filterIndexCount = 40;
        const allocwalk::Result r = allocwalk::walk([&] {
            struct WriterHistorySessionManager *m =
                WriterHistorySessionManager_new(&property_, &historySn_, 0, nullptr);
            if (m == nullptr) return false;
            struct WriterHistorySessionSampleRequest request = plainRequest();
            request.entrySn = sn(0, 1);
            request.withData = 1;
            request.batch = batching;
            char cookieBytes[12] = "cookie-data";
            const struct VRAKBuffer cookie = {12, cookieBytes};
            request.cookie = &cookie;
            int32_t status = -1;
            struct ZEPH_WriterHistory_Sample *s =
                WriterHistorySessionManager_getNewSample(m, &status, 1, &request, nullptr);
            bool ok = s != nullptr && WriterHistorySessionManager_addSample(m, s) == 1;
            if (s != nullptr && !ok) WriterHistorySessionManager_returnSample(m, s);
            WriterHistorySessionManager_delete(m);
            return ok;
        });
        EXPECT_TRUE(r.completed) << "batching " << batching;
        EXPECT_EQ(owner_.buffersOut, 0);
    }
}

} // namespace
