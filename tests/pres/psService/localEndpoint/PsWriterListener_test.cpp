/* The listener chain of a writer's statuses: writer, publisher, service
 * (its writer part), the fixed order of delivery, change counters put back
 * when nobody takes a status, and a writer that is not enabled. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/ZephcStandIn.h"

namespace {

using Slots = std::vector<std::string>;

// A test sets the masks, stores a status, runs the listener chain, then looks at three things:
// which listener was called, what change is left in the status, and whether the bit is active in
// the status condition.
class PsWriterListenerTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        // Made from the rig's factory, so the rig must have started first; the status condition
        // below is initialized on this area.
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(rig_.factory, PRES_CONDITION_EA_LEVEL, "conditions");
        ASSERT_NE(conditionEa_, nullptr);
        ASSERT_EQ(PRESStatusCondition_initialize(&rig_.writer.statusCondition, conditionEa_, rig_.worker),
                  PRES_RETURN_OK);
        (void)PRESStatusCondition_set_enabled_statuses(&rig_.writer.statusCondition, 0xFFFFFFFFu, 0, rig_.worker);
        ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { PRESPsWriter_initializeStatuses(rw); }));
        rig_.service.serviceListener = &listeners_.service;
    }
    void TearDown() override
    {
        // Detached first, so the steps that follow have no service listener to call.
        rig_.service.serviceListener = nullptr;
        (void)PRESStatusCondition_finalize(&rig_.writer.statusCondition, rig_.worker);
        rig_.finish();
        // The condition using this area was finalized above. The factory is still used after
        // rig_.finish(), and the null check covers a SetUp that stopped early, since TearDown runs
        // even then.
        if (conditionEa_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(rig_.factory, conditionEa_);
        PresLogTest::TearDown();
    }

    /* The writer's, publisher's and service's masks; the writer listener
     * may be left out. */
    void masks(int32_t writerMask, int32_t groupMask, int32_t serviceMask, bool withWriterListener = true)
    {
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            // The mask is stored even when the listener is left out; a mask bit without a listener
            // is a case of its own in the level test.
            rw->writerListener = withWriterListener ? &listeners_.writer : nullptr;
            rw->writerListenerMask = writerMask;
            rw->groupListener = &listeners_.publisher;
            rw->groupListenerMask = groupMask;
        }));
        // This mask belongs to the service and not to the writer's row, so it is set outside the
        // row's area.
        rig_.service.serviceListenerMask = serviceMask;
    }
    void setLost(int32_t change)
    {
        PRESLivelinessLostStatus s{};
        s.total_count = 5;
        s.total_count_change = change;
        ASSERT_EQ(PRESPsWriter_setLivelinessLostStatus(&rig_.writer, nullptr, &s, rig_.worker), 1);
    }
    int32_t lostChange()
    {
        // Gives the change still pending: the value passed to setLost if nobody took the status, 0
        // once a listener did.
        PRESLivelinessLostStatus s{};
        EXPECT_EQ(PRESPsWriter_getLivelinessLostStatus(&rig_.writer, &s, 0, rig_.worker), 1);
        return s.total_count_change;
    }
    bool call(uint32_t mask)
    {
        PRESReturnCode_t failReason = 0;
        const int32_t ok = PRESPsWriter_callListener(&rig_.writer, &failReason, mask, rig_.worker);
        // The reason reads PRES_RETURN_ERROR after each of these calls, successful ones included,
        // so only the return value tells the outcome.
        EXPECT_EQ(failReason, PRES_RETURN_ERROR);
        return ok == 1;
    }
    uint32_t bits() const { return __atomic_load_n(&rig_.writer.statusCondition.activeStatuses, __ATOMIC_SEQ_CST); }

    psrig::Rig rig_;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    zephc_standin::Listeners listeners_;
};

TEST_F(PsWriterListenerTest, aZeroMaskSucceedsAndADisabledWriterIsRefused)
{
    masks(PRES_PS_STATUS_LIVELINESS_LOST, 0, 0);
    setLost(2);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    // The writer is destroyed at this point, so a zero mask succeeds whatever the state; the same
    // writer refuses the nonzero mask on the next line.
    EXPECT_TRUE(call(0));
    EXPECT_FALSE(call(PRES_PS_STATUS_LIVELINESS_LOST));
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_TRUE(listeners_.calls.empty());
    // The refused call neither reached a listener nor used up the change of 2.
    EXPECT_EQ(lostChange(), 2);
}

/* Which level takes liveliness lost, and whether its change is consumed. */
TEST_F(PsWriterListenerTest, theFirstLevelWhoseMaskHasTheBitTakesTheStatus)
{
    const int32_t bit = PRES_PS_STATUS_LIVELINESS_LOST;
    struct Case {
        const char *name;
        int32_t writerMask, groupMask, serviceMask;
        bool writerListener;
        const void *expected; /* the listener called, or null */
    };
    // The walk goes writer, publisher, service and ends at the first mask holding the bit. In the
    // fourth case that is the writer, whose listener is null, so nobody is called although the two
    // later levels have both mask and listener. The third case expects the address of the service
    // listener's writer part.
    const Case cases[] = {
        {"writer", bit, bit, bit, true, &listeners_.writer},
        {"publisher when the writer lacks the bit", 0, bit, bit, true, &listeners_.publisher},
        {"service's writer part last", 0, 0, bit, true, &listeners_.service.writerPart},
        {"writer mask without listener stops the walk", bit, bit, bit, false, nullptr},
        {"no level", 0, 0, 0, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The listeners are shared by all the cases, so calls of the previous one are dropped
        // first.
        listeners_.calls.clear();
        masks(c.writerMask, c.groupMask, c.serviceMask, c.writerListener);
        setLost(3);
        // Cleared after setLost, so a bit found below was raised by the listener call and is not
        // left over from storing the status.
        __atomic_store_n(&rig_.writer.statusCondition.activeStatuses, 0u, __ATOMIC_SEQ_CST);
        ASSERT_TRUE(call(PRES_PS_STATUS_LIVELINESS_LOST));
        if (c.expected == nullptr) {
            EXPECT_TRUE(listeners_.calls.empty());
            // With no taker, the full change of 3 is back in the status and the bit is active, so
            // a later get or the condition still shows it.
            EXPECT_EQ(lostChange(), 3);
            EXPECT_NE(bits() & PRES_PS_STATUS_LIVELINESS_LOST, 0u);
        } else {
            ASSERT_EQ(listeners_.slots(), Slots{"onLivelinessLost"});
            EXPECT_EQ(listeners_.calls[0].listener, c.expected);
            EXPECT_EQ(listeners_.calls[0].entity, &rig_.writer);
            // Delivery consumes the change and leaves the bit clear.
            EXPECT_EQ(lostChange(), 0);
            EXPECT_EQ(bits() & PRES_PS_STATUS_LIVELINESS_LOST, 0u);
        }
    }
}

TEST_F(PsWriterListenerTest, statusesAreDeliveredInTheFixedOrderEvenWithoutChanges)
{
    // -1 has all 32 bits set, so the writer level takes each status.
    masks(-1, 0, 0);
    // No status was stored since SetUp, so the seven calls expected below depend on the masks
    // alone and not on pending changes.
    ASSERT_TRUE(call(0xFFFFFFFFu));
    EXPECT_EQ(listeners_.slots(),
              (Slots{"onOfferedDeadlineMissed", "onOfferedIncompatibleQos", "onLivelinessLost", "onLivelinessChanged",
                     "onPublicationMatch", "onPublicationReliableQueue", "onServiceRequestAccepted"}));
}

TEST_F(PsWriterListenerTest, aStatusNobodyTakesKeepsItsChangesForTheNextGet)
{
    masks(0, 0, 0);
    PRESReliableQueueStatus queue{};
    // Read first and then altered, so the fields this test does not touch keep their initial
    // values when the status is stored.
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 0, rig_.worker), 1);
    queue.full_reliable_writer_cache_count.total_count = 4;
    queue.full_reliable_writer_cache_count.total_count_change = 4;
    queue.last_event_kind = 1;
    ASSERT_EQ(PRESPsWriter_setPublicationReliableQueueStatus(&rig_.writer, nullptr, &queue, rig_.worker), 1);
    PRESPublicationMatchStatus match{};
    match.total_count = 2;
    // The two changes differ, 2 and 1, so putting one back in place of the other would be noticed.
    match.total_count_change = 2;
    match.current_count_change = 1;
    ASSERT_EQ(PRESPsWriter_setPublicationMatchStatus(&rig_.writer, nullptr, &match, rig_.worker), 1);

    ASSERT_TRUE(call(PRES_PS_STATUS_RELIABLE_QUEUE | PRES_PS_STATUS_PUBLICATION_MATCHED));
    EXPECT_TRUE(listeners_.calls.empty());
    PRESReliableQueueStatus queueAfter{};
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queueAfter, 0, rig_.worker), 1);
    EXPECT_EQ(queueAfter.full_reliable_writer_cache_count.total_count_change, 4);
    // The kind of the last event has to survive along with the counters.
    EXPECT_EQ(queueAfter.last_event_kind, 1);
    PRESPublicationMatchStatus matchAfter{};
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(&rig_.writer, &matchAfter, 0, rig_.worker), 1);
    EXPECT_EQ(matchAfter.total_count_change, 2);
    EXPECT_EQ(matchAfter.current_count_change, 1);

    /* Taken by the publisher: the changes are consumed. */
    masks(0, PRES_PS_STATUS_PUBLICATION_MATCHED, 0);
    // Nothing was stored in between: this delivers the status that the earlier call put back.
    ASSERT_TRUE(call(PRES_PS_STATUS_PUBLICATION_MATCHED));
    ASSERT_EQ(listeners_.slots(), Slots{"onPublicationMatch"});
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.publisher);
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(&rig_.writer, &matchAfter, 0, rig_.worker), 1);
    EXPECT_EQ(matchAfter.total_count_change, 0);
    EXPECT_EQ(matchAfter.current_count_change, 0);
    // Only the changes go to zero; the total stays at 2.
    EXPECT_EQ(matchAfter.total_count, 2);
}

} // namespace
