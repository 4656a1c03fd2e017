// The participant's allocation walk, in a program of its own: it counts
// the heap blocks of the whole process, so no thread of another test may
// run beside it.
#include "pres/participant/ParticipantLifecycleFixture.h"

namespace {

/* ---- Allocation walk ------------------------------------------------------------- */

class ParticipantAllocWalkTest : public ParticipantLifecycleTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ParticipantAllocWalkTest, EveryFailureLeavesNothing)
{
    securitysuite::StandIn &suite = suite_; /* outlives the participant */
    const PRESParticipantSecurity block = suite.block(PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION, 1);
    participantProperty_.passiveFacade = GetParam();
    participantProperty_.securityPluginsLoaded = 1;
    Properties properties;
    properties.set("dds.participant.qrl_name", "zeph.qrl/walk");
    properties.applyTo(participantProperty_);
    const int threadsBefore = threadCount();
    allocwalk::Options options;
    /* The active facade's threads may free their last blocks after their
     * join returned. */
    options.waitForThreads = GetParam() == 0;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            if (create(&participantProperty_, &block) == nullptr) {
                /* Removed tables leave the database in two clean-up steps. */
                settle();
                return false;
            }
            /* The walk may fail an allocation of the take-down too: a failed
         * call is repeated, as the API library does. */
            int32_t reason = 0;
            bool woken = false, shutDown = false;
            for (int i = 0; i < 2 && !woken; ++i)
                woken = PRESParticipant_preShutdownWakeup(participant_, &reason, worker_);
            for (int i = 0; i < 2 && !shutDown; ++i)
                shutDown = PRESParticipant_shutdown(participant_, &reason, worker_);
            EXPECT_TRUE(woken && shutDown) << logtest::allLogged();
            cleanup();
            EXPECT_EQ(PRESParticipant_delete(participant_, &reason, worker_), 1);
            participant_ = nullptr;
            settle();
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    /* No facade thread outlives its participant. (A thread of the program's
     * previous test may still have been leaving when the count was taken.) */
    EXPECT_TRUE(pollUntil([&] { return threadCount() <= threadsBefore; })) << threadCount() << " threads";
}

INSTANTIATE_TEST_SUITE_P(Facades, ParticipantAllocWalkTest, ::testing::Values(0, 1),
                         [](const auto &caseInfo) { return std::string(caseInfo.param ? "passive" : "active"); });

} // namespace
