/* Shared by the event-module tests: a log hook that keeps the lines instead
 * of printing them, and helpers over the mock clock. */
#ifndef tests_event_support_EventTestSupport_h
#define tests_event_support_EventTestSupport_h

#include <mutex>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "log/common/Log.h"

namespace eventtest {

class LogCapture {
public:
    LogCapture()
    {
        saved_ = ORXLog_onMessage;
        instance() = this;
        ORXLog_registerOnMessageMethod(&LogCapture::hook);
    }
    ~LogCapture()
    {
        ORXLog_onMessage = saved_;
        instance() = nullptr;
    }
    bool contains(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string &line : lines_) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static int32_t hook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *line)
    {
        LogCapture *self = instance();
        if (self != nullptr && line != nullptr) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->lines_.emplace_back(line);
        }
        return 1;
    }
    ORXLogOnMessageMethod saved_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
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

#endif /* tests_event_support_EventTestSupport_h */
