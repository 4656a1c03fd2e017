/* The tests' one log capture: a hook that keeps every line instead of
 * printing it, queries over the kept lines, a scoped capture for the places
 * no fixture fits (a part of one test, a helper), and a hook and scope that
 * drop the lines. Free of GoogleTest, so fuzz programs use it too; the
 * fixtures are in support/LogFixture.h.
 *
 * The hook may be called from several threads at once: it takes a mutex.
 * The query helpers take it too; captured() itself is for reading once the
 * threads that log have stopped. The scopes put the hook back through the
 * registration call, an atomic store matching the log's atomic load: a test
 * that waits for a detached thread by polling (a heap count) has no
 * ordering with that thread's last log line other than this. */
#ifndef tests_support_LogCapture_h
#define tests_support_LogCapture_h

#include <atomic>
#include <mutex>
#include <stdint.h>
#include <string>
#include <vector>

#include "log/common/Log.h"

namespace logtest {

/* One call of the output hook. */
struct Captured {
    uint32_t formatMask;
    uint32_t levelIndex;
    uint32_t moduleWord;
    uint32_t messageId;
    uint32_t facility;
    std::string line;
};

inline std::mutex &capturedMutex()
{
    static std::mutex mutex;
    return mutex;
}

inline std::vector<Captured> &captured()
{
    static std::vector<Captured> lines;
    return lines;
}

inline int32_t captureHook(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                           uint32_t facility, const char *line) noexcept
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    captured().push_back(Captured{formatMask, levelIndex, moduleWord, messageId, facility, line ? line : "<null>"});
    return 0;
}

inline void clearCaptured()
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    captured().clear();
}

/* Number of captured lines that hold fragment. */
inline int countLogged(const std::string &fragment)
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    int n = 0;
    for (const Captured &c : captured()) {
        n += c.line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return n;
}

/* Whether a captured line holds fragment. */
inline bool logged(const std::string &fragment) { return countLogged(fragment) > 0; }

/* Every captured line, in order, joined. */
inline std::string allLogged()
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    std::string all;
    for (const Captured &c : captured()) {
        all += c.line;
    }
    return all;
}

/* The captured lines' texts, in order. */
inline std::vector<std::string> loggedLines()
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    std::vector<std::string> lines;
    for (const Captured &c : captured()) {
        lines.push_back(c.line);
    }
    return lines;
}

/* The captured lines' level indexes, in order. */
inline std::vector<uint32_t> loggedLevels()
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    std::vector<uint32_t> levels;
    for (const Captured &c : captured()) {
        levels.push_back(c.levelIndex);
    }
    return levels;
}

/* A copy of the captured lines (safe while other threads still log). */
inline std::vector<Captured> capturedCopy()
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    return captured();
}

/* Captures the log (from an empty capture) while it lives; the hook that was
 * installed before comes back when it goes. */
class ScopedCapture {
public:
    ScopedCapture() : saved_(ORXLog_onMessage)
    {
        clearCaptured();
        ORXLog_registerOnMessageMethod(captureHook);
    }
    ~ScopedCapture() { ORXLog_registerOnMessageMethod(saved_); }
    ScopedCapture(const ScopedCapture &) = delete;
    ScopedCapture &operator=(const ScopedCapture &) = delete;

private:
    ORXLogOnMessageMethod saved_;
};

/* A hook that drops every line (counted), for long runs whose lines no test
 * reads (allocation-failure walks, fuzz replays). */
inline std::atomic<int64_t> &discardedLines()
{
    static std::atomic<int64_t> count{0};
    return count;
}

inline int32_t discardHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *) noexcept
{
    discardedLines().fetch_add(1, std::memory_order_relaxed);
    return 0;
}

/* Drops the log while it lives; the hook installed before comes back when it
 * goes (the capture, under a fixture, keeps the lines it had). */
class ScopedSilence {
public:
    ScopedSilence() : saved_(ORXLog_onMessage) { ORXLog_registerOnMessageMethod(discardHook); }
    ~ScopedSilence() { ORXLog_registerOnMessageMethod(saved_); }
    ScopedSilence(const ScopedSilence &) = delete;
    ScopedSilence &operator=(const ScopedSilence &) = delete;

private:
    ORXLogOnMessageMethod saved_;
};

} // namespace logtest

#endif /* tests_support_LogCapture_h */
