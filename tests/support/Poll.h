/* Waiting in tests for something another thread or process does: poll a
 * condition until it holds or a deadline passes. Never assert a wall-clock
 * bound; the deadline is generous (a loaded machine or a sanitizer build may
 * keep the other side off a CPU for seconds) and a passing run returns as
 * soon as the condition holds. */
#ifndef tests_support_Poll_h
#define tests_support_Poll_h

#include <chrono>
#include <thread>

namespace testsupport {

/* The default deadline of pollUntil. */
inline constexpr std::chrono::milliseconds POLL_LIMIT{20000};

/* Calls done() every `step` until it returns true (then true) or `limit`
 * has passed (then the result of one last call). */
template <typename Condition>
bool pollUntil(Condition &&done, std::chrono::milliseconds limit = POLL_LIMIT,
               std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(step);
    }
    return static_cast<bool>(done());
}

} // namespace testsupport

#endif /* tests_support_Poll_h */
