/* Manual liveliness assertion of a writer (PsServiceRig.h), with writer
 * services that count the assertions they are given. */
#include <gtest/gtest.h>

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"

namespace {

/* A writer service that counts assertLiveliness calls by reference slot
 * and refuses when told to. */
struct CountingService {
    // Must stay the first member: countAssertion gets a pointer to it and casts that back to the
    // whole CountingService.
    COMMENDWriterService parent;
    int32_t asserted = 0;
    uint32_t lastSlot = 0;
    bool refuse = false;
};

int32_t countAssertion(COMMENDWriterService *service, const VRAKWeakReference *writer, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<CountingService *>(service);
    // Returns before counting, so asserted holds accepted calls only and lastSlot keeps its old
    // value.
    if (self->refuse) return 0;
    ++self->asserted;
    self->lastSlot = writer->slot;
    return 1;
}

// The callback has no room for a context, hence a counter at namespace scope that SetUp resets for
// each test.
int32_t participantUpdates = 0;
void countUpdate(PRESParticipant *, const ORXNtpTime *, VRAKWorker *) noexcept { ++participantUpdates; }

// Two different values, so an assertion made with the other service's writer reference shows up in
// lastSlot.
constexpr uint32_t kBestEffortSlot = 0x51;
constexpr uint32_t kReliableSlot = 0x52;

// Each service gets its own counter, so a test can tell which of them was asked; start() sets up
// the writer's row and lastWriteTime() reads back the refreshed time.
class PsWriterLivelinessTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        participantUpdates = 0;
        for (CountingService *s : {&bew_, &srw_}) {
            // Only the function table is zeroed, as it has no initializer; the counters beside it
            // already start from theirs.
            memset(&s->parent, 0, sizeof(s->parent));
            s->parent.assertLiveliness = countAssertion;
        }
    }
    void TearDown() override
    {
        rig_.finish();
        PresLogTest::TearDown();
    }
    /* A writer of the given liveliness kind and reliability. */
    void start(int32_t livelinessKind, int32_t reliabilityKind, int32_t bypass = 0)
    {
        psrig::WriterSettings settings;
        settings.reliabilityKind = reliabilityKind;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &bew_.parent;
        rig_.service.reliableWriterService = &srw_.parent;
        rig_.service.updateLiveliness = countUpdate;
        // Planted after the rig has started, in the references through which the writer is known
        // to the two services.
        rig_.commendRefs[0].bestEffort.slot = kBestEffortSlot;
        rig_.commendRefs[0].reliable.slot = kReliableSlot;
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->livelinessKind = livelinessKind;
            rw->bestEffortServiceBypass = bypass;
            // Zero marks a time that was not refreshed, so each later check needs only a nonzero
            // value.
            ORXNtpTime_setZero(&rw->lastWriteTime);
        }));
    }
    ORXNtpTime lastWriteTime()
    {
        // Copied out while the row is held. If the row cannot be reached the time stays zero, and
        // the caller's nonzero check fails.
        ORXNtpTime t{0, 0};
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { t = rw->lastWriteTime; });
        return t;
    }

    psrig::Rig rig_;
    CountingService bew_;
    CountingService srw_;
};

/* Which services a MANUAL_BY_TOPIC assertion goes through, by reliability
 * and best-effort bypass. */
TEST_F(PsWriterLivelinessTest, ManualByTopicAssertsThroughTheWritersServices)
{
    struct Case {
        int32_t reliability;
        int32_t bypass;
        int32_t reliableAssertions;
        int32_t bestEffortAssertions;
    };
    // The columns are reliability, bypass, then expected reliable and best-effort calls. A writer
    // of reliability 1 uses the best-effort service alone; a reliable one uses both, or just the
    // reliable service when the bypass is set.
    const Case cases[] = {
        {1, 0, 0, 1},
        {PRES_PS_RELIABILITY_RELIABLE, 0, 1, 1},
        {PRES_PS_RELIABILITY_RELIABLE, 1, 1, 0},
    };
    // Started once as reliable; the loop then rewrites the row, so the choice of services has to
    // follow the row's values at the time of the call.
    start(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, PRES_PS_RELIABILITY_RELIABLE);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reliability " << c.reliability << " bypass " << c.bypass);
        // The counters add up over calls, so they start again for each case.
        bew_.asserted = srw_.asserted = 0;
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->reliabilityKind = c.reliability;
            rw->bestEffortServiceBypass = c.bypass;
            ORXNtpTime_setZero(&rw->lastWriteTime);
        }));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsWriter_assertLiveliness(&rig_.writer, &reason, rig_.worker), 1);
        EXPECT_EQ(reason, PRES_RETURN_OK);
        EXPECT_EQ(srw_.asserted, c.reliableAssertions);
        EXPECT_EQ(bew_.asserted, c.bestEffortAssertions);
        // The slot is checked only when a call was expected, because lastSlot keeps the value of
        // an earlier case.
        if (c.reliableAssertions > 0) {
            EXPECT_EQ(srw_.lastSlot, kReliableSlot);
        }
        if (c.bestEffortAssertions > 0) {
            EXPECT_EQ(bew_.lastSlot, kBestEffortSlot);
        }
        // The OR is nonzero if either part of the time is, so a time under one second also counts
        // as refreshed.
        EXPECT_NE(lastWriteTime().sec | lastWriteTime().frac, 0u);
    }
}

/* Other kinds only refresh the write time and the participant. */
TEST_F(PsWriterLivelinessTest, OtherKindsOnlyRefreshTheWriteTimeAndTheParticipant)
{
    start(PRES_PS_LIVELINESS_AUTOMATIC, PRES_PS_RELIABILITY_RELIABLE);
    // Passes no place for the reason; the call has to succeed without one.
    ASSERT_EQ(PRESPsWriter_assertLiveliness(&rig_.writer, nullptr, rig_.worker), 1);
    EXPECT_EQ(bew_.asserted + srw_.asserted, 0);
    EXPECT_EQ(participantUpdates, 1);
    EXPECT_NE(lastWriteTime().sec | lastWriteTime().frac, 0u);
}

/* A refusing reliable service fails the call before the best-effort one is
 * asked; the write time was refreshed all the same. */
TEST_F(PsWriterLivelinessTest, ARefusedReliableAssertionFailsTheCall)
{
    start(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, PRES_PS_RELIABILITY_RELIABLE);
    srw_.refuse = true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsWriter_assertLiveliness(&rig_.writer, &reason, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    // With the bypass off, this writer would also have asserted through the best-effort service,
    // so a count of 0 shows that the reliable one is asked first and its refusal ends the call.
    EXPECT_EQ(bew_.asserted, 0);
    EXPECT_NE(lastWriteTime().sec | lastWriteTime().frac, 0u);
}

/* A destroyed writer is refused. */
TEST_F(PsWriterLivelinessTest, ADestroyedWriterIsRefused)
{
    // Reliability 1 uses the best-effort service alone, so its counter is the one to look at
    // below.
    start(PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, 1);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsWriter_assertLiveliness(&rig_.writer, &reason, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(bew_.asserted, 0);
    // Enabled again before TearDown finishes the rig.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
