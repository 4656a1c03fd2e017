/* Shared by the worker, table and database tests: a log capture that keeps
 * every composed line (and silences the output), and a small fixture with a
 * factory and the calling thread's worker. */
#ifndef tests_vrak_worker_VrakTestSupport_h
#define tests_vrak_worker_VrakTestSupport_h

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "vrak/worker/Worker.h"

namespace vrak_test {

inline std::mutex &capturedMutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string> &captured()
{
    static std::vector<std::string> lines;
    return lines;
}

inline int32_t captureLine(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *line)
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    captured().push_back(line != NULL ? line : "");
    return 0;
}

/* Number of captured lines containing `text`. */
inline int countLines(const std::string &text)
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    int n = 0;
    for (const std::string &l : captured()) {
        n += l.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

inline std::string allText()
{
    std::lock_guard<std::mutex> guard(capturedMutex());
    std::string all;
    for (const std::string &l : captured()) {
        all += l;
    }
    return all;
}

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(capturedMutex());
            captured().clear();
        }
        savedInstrumentation_ = VRAKLog_g_instrumentationMask;
        savedSubmodule_ = VRAKLog_g_submoduleMask;
        ORXLog_registerOnMessageMethod(captureLine);
    }
    void TearDown() override
    {
        ORXLog_registerOnMessageMethod(ORXLog_getDefaultOnMessageMethod());
        VRAKLog_g_instrumentationMask = savedInstrumentation_;
        VRAKLog_g_submoduleMask = savedSubmodule_;
    }
    void clearCaptured()
    {
        std::lock_guard<std::mutex> guard(capturedMutex());
        captured().clear();
    }

private:
    uint32_t savedInstrumentation_ = 0;
    uint32_t savedSubmodule_ = 0;
};

/* A factory and one worker for the test's thread. */
class WorkerFixture : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        factory_ = VRAKWorkerFactory_new(1024);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        ASSERT_NE(worker_, nullptr);
    }
    void TearDown() override
    {
        VRAKWorkerFactory_delete(factory_);
        LogCapture::TearDown();
    }

    struct VRAKWorkerFactory *factory_ = nullptr;
    struct VRAKWorker *worker_ = nullptr;
};

} // namespace vrak_test

#endif
