/* Shared by the event-module tests: a scoped log capture and helpers over the
 * mock clock. */
#ifndef tests_support_EventTestSupport_h
#define tests_support_EventTestSupport_h

#include <string>

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "support/LogCapture.h"

namespace eventtest {

/* Captures the log while it lives (see support/LogFixture.h). */
class LogCapture {
public:
    bool contains(const std::string &text) { return logtest::logged(text); }
    void clear() { logtest::clearCaptured(); }

private:
    logtest::ScopedCapture capture_;
};

inline struct ORXNtpTime seconds(int64_t sec, uint32_t frac = 0)
{
    struct ORXNtpTime t = {sec, frac};
    return t;
}

inline struct ORXNtpTime plus(const struct ORXNtpTime &a, const struct ORXNtpTime &b)
{
    struct ORXNtpTime r;
    ORXNtpTime_add(&r, &a, &b);
    return r;
}

} // namespace eventtest

#endif /* tests_support_EventTestSupport_h */
