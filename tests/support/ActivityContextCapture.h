/* The calling thread's activity context for a test: made (thread contexts
 * enabled) and lent to a worker for the scope's life, then given back and
 * taken down. With watch(marker), the activity text and the log categories
 * in place when a line holding marker is logged are kept (the log capture
 * of LogFixture.h goes on as before). One scope at a time. */
#ifndef tests_support_ActivityContextCapture_h
#define tests_support_ActivityContextCapture_h

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "log/common/Log.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "support/LogFixture.h"
#include "vrak/worker/Worker.h"

namespace testsupport {

class ActivityContextCapture {
public:
    /* worker: the worker whose logging context is the thread's for the
     * scope (null: none is lent). Check ready() before use. */
    explicit ActivityContextCapture(VRAKWorker *worker) : worker_(worker)
    {
        if (ORXOsapiContextSupport_enable(nullptr) != 1) return;
        enabled_ = true;
        ORXOsapiContextTss *tss = nullptr;
        if (ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                    ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1) != 1) {
            return;
        }
        context_ = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        if (context_ == nullptr) return;
        context_->categoryFlags = 0;
        if (worker_ != nullptr) {
            saved_ = worker_->activityContext;
            worker_->activityContext = context_;
        }
    }
    ~ActivityContextCapture()
    {
        if (watching()) ORXLog_registerOnMessageMethod(logtest::captureHook);
        state() = State{};
        if (worker_ != nullptr && context_ != nullptr) worker_->activityContext = saved_;
        if (context_ != nullptr) ORXOsapiContextSupport_finalizeContextTss();
        if (enabled_) ORXOsapiContextSupport_disable();
    }
    ActivityContextCapture(const ActivityContextCapture &) = delete;
    ActivityContextCapture &operator=(const ActivityContextCapture &) = delete;

    bool ready() const { return context_ != nullptr; }
    ORXOsapiContext *context() const { return context_; }

    /* From now on, keeps what is in place when a line holding marker is
     * logged (the latest such line). */
    void watch(const char *marker)
    {
        state() = State{};
        state().marker = marker;
        ORXLog_registerOnMessageMethod(record);
    }
    /* The activity text and categories at the watched line; empty and
     * 0xFFFFFFFF until it was logged. */
    const std::string &activityAtMarker() const { return state().activity; }
    uint32_t categoriesAtMarker() const { return state().categories; }

private:
    struct State {
        const char *marker = nullptr;
        std::string activity;
        uint32_t categories = 0xFFFFFFFFu;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static bool watching() { return state().marker != nullptr; }
    static int32_t record(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                          uint32_t flags, const char *line) noexcept
    {
        State &s = state();
        if (line != nullptr && s.marker != nullptr && strstr(line, s.marker) != nullptr) {
            char text[512] = {0};
            ORXOsapiActivityContext_getString(text, sizeof(text));
            s.activity = text;
            const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
            s.categories = context != nullptr ? context->categoryFlags : 0xFFFFFFFFu;
        }
        return logtest::captureHook(formatMask, levelIndex, moduleWord, messageId, flags, line);
    }

    VRAKWorker *worker_;
    ORXOsapiContext *saved_ = nullptr;
    ORXOsapiContext *context_ = nullptr;
    bool enabled_ = false;
};

} // namespace testsupport

#endif /* tests_support_ActivityContextCapture_h */
