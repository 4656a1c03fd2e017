/* Shared by the generator tests: a cookie told apart by its first byte and a
 * fixture over a mock clock. */
#ifndef tests_event_generator_EventGeneratorTestSupport_h
#define tests_event_generator_EventGeneratorTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include "clock/Clock.h"
#include "event/generator/Generator.h"

namespace generatortest {

/* A cookie whose first byte is id, the rest zero. */
inline struct ORXEventCookie cookieOf(int id)
{
    struct ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.u.bytes[0] = (unsigned char)id;
    return cookie;
}

/* A monotonic mock clock, made before each test with its reading at the
 * start in t0_, and deleted after it (a subclass deletes what uses it first). */
class MockClockFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct ORXMockClockProperty clockProperty = {1, ORX_MOCK_CLOCK_KIND_MONOTONIC};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        ASSERT_EQ(ORXClock_getTime(clock_, &t0_), 1);
    }
    void TearDown() override { ORXMockClock_delete(clock_); }

    struct ORXClock *clock_ = nullptr;
    struct ORXNtpTime t0_ = {0, 0};
};

} // namespace generatortest

#endif /* tests_event_generator_EventGeneratorTestSupport_h */
