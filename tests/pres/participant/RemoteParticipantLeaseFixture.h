// A started participant whose clock is a stopped mock clock, with the
// remote participant records read back, for the lease and liveliness tests.
#ifndef tests_pres_participant_RemoteParticipantLeaseFixture_h
#define tests_pres_participant_RemoteParticipantLeaseFixture_h

#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/participant/RemoteParticipantRecord.h"

namespace {

inline bool same(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

/* A participant whose clock is a stopped mock clock at 1000.5 s. */
class RemoteParticipantLeaseTest : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        ORXMockClockProperty property = {1, 0};
        mock_ = ORXMockClock_new(&property);
        ASSERT_NE(mock_, nullptr);
        const ORXNtpTime start = {1000, 0x80000000u};
        ASSERT_EQ(ORXMockClock_setTime(mock_, &start), 1);
        Properties none;
        ASSERT_NE(createWith(none), nullptr) << logtest::allLogged();
        savedClock_ = participant_->clock;
        participant_->clock = mock_;
    }

    void TearDown() override
    {
        if (participant_ != nullptr) participant_->clock = savedClock_;
        ParticipantLifecycleTest::TearDown();
        ORXMockClock_delete(mock_);
    }

    ORXNtpTime now()
    {
        ORXNtpTime t = {0, 0};
        (void)ORXClock_getTime(mock_, &t);
        return t;
    }

    ORXClock *mock_ = nullptr;
    ORXClock *savedClock_ = nullptr;
};

} // namespace

#endif
