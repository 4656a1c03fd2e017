/* Points a module's test-only work counter (a null-by-default atomic
 * pointer, such as the TypeCode views', the XML parser's or the glob
 * matcher's) at a count of the test's own while it lives, so that a test
 * bounds the work a call does by its input instead of timing it. */
#ifndef support_CounterScope_h
#define support_CounterScope_h

#include <stdint.h>

#include <atomic>

namespace testsupport {

class CounterScope {
public:
    explicit CounterScope(std::atomic<uint64_t *> &counter) : counter_(counter) { counter_.store(&count_); }
    ~CounterScope() { counter_.store(nullptr); }
    CounterScope(const CounterScope &) = delete;
    CounterScope &operator=(const CounterScope &) = delete;
    uint64_t count() const { return count_; }
    /* The count since the last call. */
    uint64_t take()
    {
        const uint64_t counted = count_;
        count_ = 0;
        return counted;
    }

private:
    std::atomic<uint64_t *> &counter_;
    uint64_t count_ = 0;
};

} // namespace testsupport

#endif /* support_CounterScope_h */
