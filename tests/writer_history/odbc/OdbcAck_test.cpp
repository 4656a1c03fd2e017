// Acknowledgement in a durable history on a real SQLite file, in both
// modes (with and without the in-memory state) and for durable, volatile
// and unkeyed writers: moving the first non-reclaimable SN, releasing single
// samples, and the purge of disposed instances with a zero autopurge delay.
// After every step the kept counts equal a recount of the rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OdbcDurableHistoryFixture.h"

namespace {

using odbchistory::DurableHistoryFixture;
using odbchistory::Variant;

struct AckCase {
    const char *name;
    const Variant *variant;
    int32_t inMemoryState;
};
void PrintTo(const AckCase &c, std::ostream *os) { *os << c.name; }

constexpr uint8_t kElapsed = WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED;

class OdbcAckTest : public DurableHistoryFixture, public ::testing::WithParamInterface<AckCase> {
protected:
    void SetUp() override
    {
        DurableHistoryFixture::SetUp();
        const AckCase &c = GetParam();
        build(*c.variant,
              0x700u + (uint32_t)(c.variant->keyed * 2 + c.variant->keepsReclaimable) * 2 + (uint32_t)c.inMemoryState,
              c.inMemoryState);
        ORXNtpTime_setInfinite(&history_.property.autopurgeDisposedInstancesDelay);
        history_.previousFirstNonReclaimableSn = history_.state.nextSn;
        ORXNtpTime_setZero(&history_.state.keepDuration); /* as creation leaves it without a keep duration */
    }
    bool durable() const { return GetParam().variant->keepsReclaimable != 0; }
    bool keyed() const { return GetParam().variant->keyed != 0; }
    struct WriterHistoryOdbcInstance *instance(uint8_t k)
    {
        if (!keyed()) {
            if (history_.state.instanceCount == 0) {
                EXPECT_EQ(registerKey(0), 0);
            }
            return history_.state.singleInstance;
        }
        if (registerKey(k) != 0) return nullptr;
        return instanceOf(k);
    }
    /* Six samples of three instances, the even ones cached. */
    void addSix()
    {
        for (int64_t t = 1; t <= 6; ++t) {
            addSample(instance((uint8_t)(t % 3 + 1)), t, t % 2 == 0, WRITER_HISTORY_ODBC_KIND_WRITE, kElapsed);
        }
    }
    int32_t acknowledge(uint32_t below, int32_t *changed = nullptr)
    {
        int32_t ignored = 0;
        const struct VRAKSequenceNumber sn = {0, below};
        struct VRAKSequenceNumber first = {};
        const int32_t rc = WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn(
            base_, changed != nullptr ? changed : &ignored, &first, &history_, 0, nullptr, 0, &sn, nullptr, nullptr);
        lastFirst_ = first;
        return rc;
    }
    uint32_t firstNonReclaimable()
    {
        struct VRAKSequenceNumber sn = {};
        struct ORXNtpTime time = {};
        EXPECT_EQ(WriterHistoryOdbcPlugin_getFirstNonReclaimableSn(base_, &sn, &time, &history_, 1, nullptr), 0)
            << logtest::allLogged();
        lastTime_ = time;
        return sn.low;
    }
    /* The counts through the slot: kind -1 and kind 0. */
    void expectSlotCounts(const std::string &step)
    {
        int32_t counts[2] = {-7, -7};
        const int32_t kinds[2] = {ZEPH_WRITER_HISTORY_ALL_SESSIONS, 0};
        ASSERT_EQ(WriterHistoryOdbcPlugin_getNonReclaimableSamplesCount(base_, counts, &history_, 2, kinds), 0);
        EXPECT_EQ(counts[0], count("sample_state < 4")) << step;
        EXPECT_EQ(counts[1], count("sample_state < 4")) << step;
        expectRowCounts(step);
    }
    /* The kept counts, the instances' sample counts and the sample infos
     * against the rows. */
    void expectRowCounts(const std::string &step)
    {
        expectCountsMatchDatabase(step);
        void *record = nullptr;
        WriterHistoryOdbcCache_rewind(&history_.instanceCache);
        while (keyed() && WriterHistoryOdbcCache_nextNode(&record, &history_.instanceCache)) {
            const auto *i = static_cast<const struct WriterHistoryOdbcInstance *>(record);
            char first[8];
            snprintf(first, sizeof(first), "%02X", i->keyHash.value[0]);
            EXPECT_EQ((int64_t)i->sampleCount - i->deletedRowCount,
                      count("substr(hex(instance_key_hash), 1, 2) = '" + std::string(first) + "'"))
                << step << ": instance " << first;
        }
        if (history_.settings.inMemoryState) {
            EXPECT_EQ(sampleInfos(), count()) << step << ": the sample infos follow the rows";
        }
    }
    int64_t sampleInfos()
    {
        int64_t n = 0;
        for (auto *info = WriterHistoryOdbc_getFirstSampleInfo(&history_); info != nullptr;
             info = WriterHistoryOdbc_getNextSampleInfo(&history_, info)) {
            ++n;
        }
        return n;
    }

    struct VRAKSequenceNumber lastFirst_ = {};
    struct ORXNtpTime lastTime_ = {};
};

TEST_P(OdbcAckTest, AcknowledgementMovesTheFirstNonReclaimableSnAndKeepsCountsEqualToTheRows)
{
    EXPECT_EQ(firstNonReclaimable(), 1u) << "empty: the next SN";
    EXPECT_TRUE(ORXNtpTime_isInfinite(&lastTime_));
    addSix();
    expectSlotCounts("added");
    EXPECT_EQ(firstNonReclaimable(), 1u);
    EXPECT_EQ(lastTime_.sec, 1) << "the writer timestamp of SN 1 (no keep duration)";

    int32_t changed = 0;
    ASSERT_EQ(acknowledge(4, &changed), 0) << logtest::allLogged();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(lastFirst_.low, 4u);
    EXPECT_EQ(firstNonReclaimable(), 4u);
    EXPECT_EQ(lastTime_.sec, 4);
    expectSlotCounts("acknowledged below 4");
    if (durable()) {
        EXPECT_EQ(count("sample_state = 4"), 3) << "kept, reclaimable";
        EXPECT_EQ(count(), 6);
    } else {
        EXPECT_EQ(count(), 3) << "deleted";
        EXPECT_EQ(count("sn < 4"), 0);
        EXPECT_EQ(history_.state.sampleCount, 3);
    }

    /* An older acknowledgement changes nothing; one beyond the next SN
     * counts as the next SN. */
    ASSERT_EQ(acknowledge(2, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(lastFirst_.low, 4u);
    expectSlotCounts("stale acknowledgement");
    ASSERT_EQ(acknowledge(1000, &changed), 0) << logtest::allLogged();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(lastFirst_.low, 7u);
    EXPECT_EQ(firstNonReclaimable(), 7u);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&lastTime_));
    expectSlotCounts("all acknowledged");
    EXPECT_EQ(count(), durable() ? 6 : 0);
    EXPECT_EQ(count("sample_state < 4"), 0);
    EXPECT_EQ(history_.notAllowed, 0);
}

TEST_P(OdbcAckTest, ReleasingSingleSamplesKeepsOrDeletesTheirRows)
{
    addSix();
    struct WriterHistoryOdbcSample *loaned = nullptr;
    void *record = nullptr;
    const struct VRAKSequenceNumber two = {0, 2};
    ASSERT_TRUE(WriterHistoryOdbcCache_findNode(&record, &history_.sampleCache, &two));
    loaned = static_cast<struct WriterHistoryOdbcSample *>(record);
    ++loaned->loanCount;
    const struct {
        uint32_t sn;
        int32_t released; /* the out int */
    } cases[] = {
        {1, 1}, /* stored only: a row changed */
        {2, 0}, /* cached and on loan */
        {4, 1}, /* cached */
        {9, 0}, /* no such sample */
    };
    for (const auto &c : cases) {
        const struct VRAKSequenceNumber sn = {0, c.sn};
        int32_t released = -1;
        ASSERT_EQ(WriterHistoryOdbcPlugin_makeSampleReclaimable(base_, &released, &history_, nullptr, 0, &sn, nullptr,
                                                                nullptr),
                  0)
            << c.sn << logtest::allLogged();
        EXPECT_EQ(released, c.released) << c.sn;
        expectSlotCounts("released " + std::to_string(c.sn));
        EXPECT_EQ(count("sn = " + std::to_string(c.sn) + " AND sample_state < 4"), 0) << c.sn;
        if (c.sn <= 6) {
            /* A volatile history deletes the row, for a cached sample too. */
            EXPECT_EQ(count("sn = " + std::to_string(c.sn)), durable() ? 1 : 0) << c.sn;
        }
    }
    EXPECT_EQ(firstNonReclaimable(), 3u);
    if (!durable()) {
        EXPECT_EQ(history_.state.firstAvailableSn.low, 3u) << "past the released first samples";
    }
    --loaned->loanCount;
    ASSERT_EQ(acknowledge(7), 0) << logtest::allLogged();
    expectSlotCounts("all acknowledged");
}

TEST_P(OdbcAckTest, AKeepDurationHoldsAcknowledgedSamplesUntilItEnds)
{
    struct WriterHistoryOdbcHistoryState *s = &history_.state;
    s->keepDurationEnabled = 1;
    s->keepDurationUsed = 1;
    s->keepDurationMode = 1;
    s->keepDuration = at(10);
    s->firstNonReclaimableSnByKeepDuration = s->nextSn;
    for (int64_t t = 1; t <= 6; ++t) addSample(instance((uint8_t)(t % 3 + 1)), t, t % 2 == 0);
    ASSERT_EQ(acknowledge(7), 0) << logtest::allLogged();
    EXPECT_EQ(count("sample_state = 3"), 6) << "acknowledged, keep duration still running";
    expectRowCounts("acknowledged");
    EXPECT_EQ(firstNonReclaimable(), 1u);
    EXPECT_EQ(lastTime_.sec, 11) << "written at 1, kept 10 s";

    const struct {
        struct ORXNtpTime now;
        uint32_t firstKept;
        int64_t rowsLeft; /* volatile */
    } steps[] = {
        {{13, 0x80000000u}, 4, 3}, /* the keep durations of 1 to 3 ended */
        {at(100), 7, 0},           /* all ended */
    };
    for (const auto &step : steps) {
        int32_t changed = 0;
        struct VRAKSequenceNumber kept = {};
        struct ORXNtpTime until = {};
        ASSERT_EQ(WriterHistoryOdbcPlugin_checkSampleKeepDuration(base_, &changed, &kept, &until, &history_, 1, nullptr,
                                                                  &step.now, nullptr),
                  0)
            << logtest::allLogged();
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(kept.low, step.firstKept);
        expectRowCounts("kept until " + std::to_string(step.now.sec));
        EXPECT_EQ(count("sample_state < 4"), step.rowsLeft);
        EXPECT_EQ(count(), durable() ? 6 : step.rowsLeft);
        EXPECT_EQ(firstNonReclaimable(), step.firstKept);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, OdbcAckTest,
                         ::testing::Values(AckCase{"DurableDatabase", &odbchistory::kKeyed, 0},
                                           AckCase{"DurableInMemory", &odbchistory::kKeyed, 1},
                                           AckCase{"VolatileDatabase", &odbchistory::kVolatile, 0},
                                           AckCase{"VolatileInMemory", &odbchistory::kVolatile, 1},
                                           AckCase{"UnkeyedDatabase", &odbchistory::kUnkeyed, 0},
                                           AckCase{"UnkeyedInMemory", &odbchistory::kUnkeyed, 1}),
                         [](const ::testing::TestParamInfo<AckCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* Keyed writers only: a disposed instance with a zero autopurge delay. */
class OdbcAutopurgeTest : public OdbcAckTest {
protected:
    /* The SQL condition on the key-hash column of key(1). */
    static std::string isKeyOne() { return "substr(hex(instance_key_hash), 1, 4) = '0100'"; }
};

TEST_P(OdbcAutopurgeTest, AZeroDelayPurgesADisposedInstanceAtItsLastAcknowledgement)
{
    struct WriterHistoryOdbcInstance *one = instance(1);
    struct WriterHistoryOdbcInstance *two = instance(2);
    ASSERT_TRUE(one != nullptr && two != nullptr);
    addSample(one, 1, false, WRITER_HISTORY_ODBC_KIND_WRITE, kElapsed);
    addSample(two, 2, true, WRITER_HISTORY_ODBC_KIND_WRITE, kElapsed);
    addSample(one, 3, true, WRITER_HISTORY_ODBC_KIND_DISPOSE, kElapsed);
    /* Instance 1 disposed, as the dispose sample leaves it. */
    one->disposed = 1;
    WriterHistoryOdbc_unlinkInstance(&history_, one);
    WriterHistoryOdbcInstanceList_append(&history_.state.disposedList, &one->orderedLink);
    ASSERT_TRUE(run("UPDATE WI" + suffix() + " SET disposed = 1 WHERE " + isKeyOne()));
    ASSERT_EQ(query("SELECT COUNT(*) FROM WI" + suffix() + " WHERE disposed = 1;"), "1\n");
    const struct MIGRtpsKeyHash k1 = key(1);
    WriterHistoryOdbcDisposedInstanceCache_add(&history_.disposedInstances, &k1);
    history_.property.autopurgeDisposedInstancesDelay = {0, 0};

    ASSERT_EQ(acknowledge(3), 0) << logtest::allLogged();
    EXPECT_EQ(instanceRows(), 2) << "the dispose sample still waits";
    expectSlotCounts("before the last acknowledgement");
    ASSERT_EQ(acknowledge(4), 0) << logtest::allLogged();
    EXPECT_EQ(instanceRows(), 1) << "purged at its last acknowledgement";
    EXPECT_EQ(history_.state.instanceCount, 1);
    EXPECT_EQ(count(isKeyOne()), 0);
    expectSlotCounts("purged");
    EXPECT_EQ(history_.notAllowed, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, OdbcAutopurgeTest,
                         ::testing::Values(AckCase{"DurableDatabase", &odbchistory::kKeyed, 0},
                                           AckCase{"DurableInMemory", &odbchistory::kKeyed, 1},
                                           AckCase{"VolatileDatabase", &odbchistory::kVolatile, 0},
                                           AckCase{"VolatileInMemory", &odbchistory::kVolatile, 1}),
                         [](const ::testing::TestParamInfo<AckCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace
