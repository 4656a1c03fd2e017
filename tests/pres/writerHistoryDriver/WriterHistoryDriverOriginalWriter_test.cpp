/* Samples written on behalf of another writer through the real in-memory
 * history: the original writer's entry numbers them, refuses a number that
 * goes back unless the writer allows out-of-order writes, and advances
 * with each sample; the end of a coherent set is checked the same way. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/session/SessionManager.h"

namespace writer_history_driver_original_writer_test {

namespace {

using whdtest::Creation;
using whdtest::DriverTest;
using whdtest::encapsulation;
using whdtest::kGuid;
using whdtest::kVirtualGuid;
using whdtest::TypeSizes;

const MIGRtpsGuid kOther = {0x51515151u, 0x52525252u, 0x53535353u, 0x000001C2u};
const VRAKSequenceNumber kUnknown = {-1, 0xFFFFFFFFu};
const ORXNtpTime kNow = {10, 0};

/* A keyless writer over the in-memory history, and one write through
 * addWrite with the given original writer (null: none). */
class OriginalWriterTest : public DriverTest {
protected:
    void start(int32_t allowOutOfOrder)
    {
        cr_.typePlugin.serialize = whdtest::serializeSix;
        cr_.property.allowOutOfOrderWrite = allowOutOfOrder;
        cr_.encapsulations = {encapsulation(1)};
        d_ = cr_.create(plugin_);
        ASSERT_NE(d_, nullptr);
        int instanceData = 0;
        ASSERT_EQ(PRESWriterHistoryDriver_enable(d_, &instanceData, nullptr), 1);
    }
    void TearDown() override
    {
        if (d_ != nullptr) {
            EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d_, nullptr), 1);
            PRESWriterHistoryDriver_delete(d_, nullptr);
        }
        DriverTest::TearDown();
    }
    int32_t write(const PRESWriterHistoryDriverOriginalWriterInfo *original)
    {
        static const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        reason_ = 0;
        reported_ = {};
        return PRESWriterHistoryDriver_addWrite(d_, &reason_, &reported_, firstSns_, writerSns_, samples_, &count_,
                                                sessions_, &kGuid, original, nullptr, (void *)sample, nullptr, &kNow,
                                                &kNow, nullptr, nullptr, 0, 0, 1, nullptr, nullptr);
    }
    int32_t endSet(const PRESWriterHistoryDriverOriginalWriterInfo *original)
    {
        reason_ = 0;
        return PRESWriterHistoryDriver_endCoherentChanges(d_, &reason_, samples_, &count_, sessions_, firstSns_,
                                                          writerSns_, original, &kNow, nullptr);
    }
    uint32_t ownSn() const { return d_->virtualWriterInfo->sn.low; }

    Creation cr_{TypeSizes{0, 12, 100, 20}};
    PRESWriterHistoryDriver *d_ = nullptr;
    ZEPH_WriterHistory_Sample *samples_[8] = {};
    int32_t sessions_[8] = {};
    VRAKSequenceNumber firstSns_[8] = {}, writerSns_[8] = {};
    int32_t count_ = 0;
    uint32_t reason_ = 0;
    PRESWriterHistoryDriverOriginalWriterInfo reported_{};
};

/* The other writer's numbers: 5 is taken and moves its entry to 6; the
 * unknown number takes 6; 3 goes back. Each accepted sample also takes
 * one of the writer's own numbers; a refused one takes nothing. */
TEST_F(OriginalWriterTest, AnotherWritersNumbersOnlyGoForwardUnlessAllowed)
{
    for (int32_t allow : {0, 1}) {
        SCOPED_TRACE(allow);
        logtest::clearCaptured();
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
        start(allow);
        PRESWriterHistoryDriverOriginalWriterInfo other = {kOther, {0, 5}};
        ASSERT_EQ(write(&other), 1);
        EXPECT_EQ(memcmp(&reported_.guid, &kOther, sizeof(kOther)), 0);
        EXPECT_EQ(reported_.sn.low, 5u);
        EXPECT_EQ(ownSn(), 2u);

        other.sn = kUnknown;
        ASSERT_EQ(write(&other), 1);
        EXPECT_EQ(reported_.sn.high, 0);
        EXPECT_EQ(reported_.sn.low, 6u) << "the entry advanced past the first sample";
        EXPECT_EQ(ownSn(), 3u);

        other.sn = {0, 3};
        const std::string line = "The sequence number (0, 3) should be greater than or equal to (0, 7).";
        if (allow == 0) {
            EXPECT_EQ(write(&other), 0);
            EXPECT_EQ(reason_, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEQUENCE_OUT_OF_ORDER);
            EXPECT_EQ(count_, 0);
            EXPECT_EQ(ownSn(), 3u);
            EXPECT_EQ(logtest::loggedLevels().back(), (uint32_t)ORX_LOG_INDEX_WARNING);
        } else {
            EXPECT_EQ(write(&other), 1);
            EXPECT_EQ(reported_.sn.low, 3u);
            EXPECT_EQ(ownSn(), 4u);
        }
        EXPECT_TRUE(logtest::logged(line));

        /* The writer's own GUID, or none, numbers in the writer's own entry. */
        const uint32_t own = ownSn();
        PRESWriterHistoryDriverOriginalWriterInfo mine = {{0, 0, 0, 0}, kUnknown};
        ASSERT_EQ(write(&mine), 1);
        EXPECT_EQ(memcmp(&reported_.guid, &kVirtualGuid, sizeof(kVirtualGuid)), 0);
        EXPECT_EQ(reported_.sn.low, own);
        EXPECT_EQ(ownSn(), own + 1);
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d_, nullptr), 1);
        PRESWriterHistoryDriver_delete(d_, nullptr);
        d_ = nullptr;
    }
}

/* The end of another writer's coherent set is checked like a sample of
 * it: a number that goes back is refused with nothing added. */
TEST_F(OriginalWriterTest, EndOfCoherentSetChecksTheOriginalWriter)
{
    start(0);
    PRESWriterHistoryDriverOriginalWriterInfo other = {kOther, {0, 8}};
    ASSERT_EQ(write(&other), 1); /* the entry now expects 9 */
    const uint32_t own = ownSn();
    other.sn = {0, 4};
    EXPECT_EQ(endSet(&other), 0);
    EXPECT_EQ(reason_, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEQUENCE_OUT_OF_ORDER);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(ownSn(), own);
    other.sn = kUnknown;
    EXPECT_EQ(endSet(&other), 1);
    EXPECT_EQ(ownSn(), own + 1);
}

/* A writer met for the first time starts at (0, 1); the check can be
 * skipped; the resolution fails when no entry can be had. */
TEST_F(OriginalWriterTest, FirstSeenWriterStartsAtOneAndEntriesRunOut)
{
    cr_.property.virtualWriterPoolMax = 2; /* the writer's own and one other */
    start(0);
    PRESWriterHistoryDriverOriginalWriterInfo info = {kOther, kUnknown};
    uint32_t reason = 0;
    PRESWriterHistoryDriverVirtualWriterInfo *entry =
        PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(d_, &reason, &info, 0, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry, d_->virtualWriterInfo);
    EXPECT_EQ(info.sn.high, 0);
    EXPECT_EQ(info.sn.low, 1u);
    info.sn = {0, 0};
    EXPECT_EQ(PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(d_, &reason, &info, 1, nullptr), entry);
    EXPECT_EQ(entry->sn.low, 1u) << "a skipped check leaves the entry";
    PRESWriterHistoryDriverOriginalWriterInfo third = {{9, 9, 9, 9}, kUnknown};
    EXPECT_EQ(PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(d_, &reason, &third, 0, nullptr), nullptr);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR);
    EXPECT_TRUE(logtest::logged("Virtual writer info buffer\n"));
}

} // namespace

} // namespace writer_history_driver_original_writer_test
