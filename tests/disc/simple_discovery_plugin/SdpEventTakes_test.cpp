/* Takes posted to an event thread: what runs, what a closed gate stops,
 * and who frees the owner when it is deleted with takes still posted.
 * A passive generator fires the events on the test's thread (or on a
 * thread of the test's). */
#include "disc/simple_discovery_plugin/SdpEventTakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clock/Clock.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "support/Poll.h"

namespace {

using namespace zeph::disc::detail;

/* The owner: counts its takes and its freeing. */
struct Owner {
    DISCSdpEventTakes takes;
    std::atomic<int> taken{0};
    std::atomic<int> freed{0};
    int lastArgument = 0;
    /* While set, a take waits for it to be cleared. */
    std::atomic<bool> holdTake{false};
    std::atomic<bool> takeStarted{false};
};

void freeOwner(void *owner) { static_cast<Owner *>(owner)->freed++; }

void countTake(void *owner, const void *argument, VRAKWorker *) noexcept
{
    auto *o = static_cast<Owner *>(owner);
    memcpy(&o->lastArgument, argument, sizeof(o->lastArgument));
    o->takeStarted = true;
    while (o->holdTake.load()) std::this_thread::yield();
    o->taken++;
}

class SdpEventTakesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORXMockClockProperty clockProperty = {1, ORX_MOCK_CLOCK_KIND_MONOTONIC};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        generator_ = ORXEventPassiveGenerator_new(clock_, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        sdpTakesInitialize(&owner_.takes, &owner_, freeOwner);
    }
    void TearDown() override
    {
        ORXEventPassiveGenerator_delete(generator_);
        ORXMockClock_delete(clock_);
    }
    bool post(int argument)
    {
        return sdpTakesPost(&owner_.takes, &generator_->parent, countTake, &argument, sizeof(argument), "TEST TAKE");
    }
    void fire() { (void)ORXEventPassiveGenerator_fireWithParams(generator_, -1, nullptr, nullptr); }

    ORXClock *clock_ = nullptr;
    ORXEventPassiveGenerator *generator_ = nullptr;
    Owner owner_;
};

TEST_F(SdpEventTakesTest, EveryPostRunsItsTakeOnceWithItsArgument)
{
    ASSERT_TRUE(post(7));
    ASSERT_TRUE(post(9));
    EXPECT_EQ(owner_.taken, 0); /* nothing runs in the post */
    fire();
    EXPECT_EQ(owner_.taken, 2);
    EXPECT_EQ(owner_.lastArgument, 9);
    EXPECT_EQ(owner_.takes.holds, 0);
    EXPECT_TRUE(sdpTakesDelete(&owner_.takes)); /* nothing holds it: the caller frees */
    EXPECT_EQ(owner_.freed, 0);
}

TEST_F(SdpEventTakesTest, FailedPostLeavesNothingPending)
{
    EXPECT_FALSE(sdpTakesPost(&owner_.takes, nullptr, countTake, nullptr, 0, nullptr));
    int big[DISC_SDP_TAKE_ARGUMENT_SIZE / sizeof(int) + 1] = {};
    EXPECT_FALSE(sdpTakesPost(&owner_.takes, &generator_->parent, countTake, big, sizeof(big), nullptr));
    EXPECT_EQ(owner_.takes.holds, 0);
    fire();
    EXPECT_TRUE(sdpTakesDelete(&owner_.takes));
}

/* The generator below fires only when the test says so: delete gives up
 * its bounded wait and leaves the freeing to the last event. */
TEST_F(SdpEventTakesTest, ClosedTakesDoNotRunAndTheLastEventFreesADeletedOwner)
{
    ASSERT_TRUE(post(1));
    ASSERT_TRUE(post(2));
    sdpTakesClose(&owner_.takes, "test");
    EXPECT_FALSE(sdpTakesDelete(&owner_.takes)); /* still posted: not freed by the caller */
    EXPECT_TRUE(sdpTakesIsDeleted(&owner_.takes));
    fire();
    EXPECT_EQ(owner_.taken, 0);
    EXPECT_EQ(owner_.freed, 1);
}

TEST_F(SdpEventTakesTest, DeleteWaitsForTheTakesStillPostedOnALiveEventThread)
{
    ASSERT_TRUE(post(1));
    sdpTakesClose(&owner_.takes, "test");
    std::thread eventThread([&] { fire(); });
    EXPECT_TRUE(sdpTakesDelete(&owner_.takes)); /* the caller frees it */
    eventThread.join();
    EXPECT_EQ(owner_.taken, 0);
    EXPECT_EQ(owner_.freed, 0);
}

TEST_F(SdpEventTakesTest, TakeAfterDeleteWithoutCloseDoesNotRun)
{
    ASSERT_TRUE(post(1));
    EXPECT_FALSE(sdpTakesDelete(&owner_.takes));
    fire();
    EXPECT_EQ(owner_.taken, 0);
    EXPECT_EQ(owner_.freed, 1);
}

TEST_F(SdpEventTakesTest, OwnerHoldKeepsADeletedOwnerUntilItEnds)
{
    sdpTakesBeginOwnerHold(&owner_.takes);
    ASSERT_TRUE(post(1));
    EXPECT_FALSE(sdpTakesDelete(&owner_.takes));
    fire();
    EXPECT_EQ(owner_.freed, 0); /* the owner's own event still holds it */
    sdpTakesEndOwnerHold(&owner_.takes);
    EXPECT_EQ(owner_.freed, 1);
}

TEST_F(SdpEventTakesTest, CloseWaitsForTheRunningTake)
{
    owner_.holdTake = true;
    ASSERT_TRUE(post(1));
    std::thread eventThread([&] { fire(); });
    ASSERT_TRUE(testsupport::pollUntil([&] { return owner_.takeStarted.load(); }));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        sdpTakesClose(&owner_.takes, "test");
        closed = true;
    });
    /* The running take keeps the gate from closing until it ends. */
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(closed.load());
    owner_.holdTake = false;
    closer.join();
    eventThread.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(owner_.taken, 1);
    /* A take posted after the closing does not run. */
    ASSERT_TRUE(post(2));
    fire();
    EXPECT_EQ(owner_.taken, 1);
}

/* A take of everything available posted with a queued flag: while one is
 * queued, further posts rely on it (one event, one hold); the take clears
 * the flag as it starts, so a sample that arrives while it runs posts a
 * take of its own. */
TEST_F(SdpEventTakesTest, PostsWithAQueuedFlagRelyOnTheQueuedTakeUntilItStarts)
{
    int32_t queued = 0;
    const auto postQueued = [&](int argument) {
        return sdpTakesPost(&owner_.takes, &generator_->parent, countTake, &argument, sizeof(argument), nullptr,
                            &queued);
    };
    EXPECT_FALSE(sdpTakesPost(&owner_.takes, nullptr, countTake, nullptr, 0, nullptr, &queued));
    EXPECT_EQ(queued, 0) << "a failed post leaves no take queued";
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(postQueued(i));
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(owner_.takes.holds, DISC_SDP_TAKE_PENDING_UNIT) << "one event for the three posts";
    fire();
    EXPECT_EQ(owner_.taken, 1);
    EXPECT_EQ(owner_.lastArgument, 1);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(owner_.takes.holds, 0);

    owner_.holdTake = true;
    owner_.takeStarted = false;
    ASSERT_TRUE(postQueued(4));
    std::thread eventThread([&] { fire(); });
    ASSERT_TRUE(testsupport::pollUntil([&] { return owner_.takeStarted.load(); }));
    EXPECT_EQ(queued, 0);
    ASSERT_TRUE(postQueued(5)); /* arrived while the take runs: posted */
    EXPECT_EQ(queued, 1);
    owner_.holdTake = false;
    eventThread.join();
    fire();
    EXPECT_EQ(owner_.taken, 3);
    EXPECT_EQ(owner_.lastArgument, 5);
    EXPECT_EQ(owner_.takes.holds, 0);
    EXPECT_TRUE(sdpTakesDelete(&owner_.takes));
}

} // namespace
