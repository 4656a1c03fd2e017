/* The worker fixture: a worker factory and one worker for the test's thread,
 * over the log fixture (the log is captured, every log global restored). */
#ifndef tests_support_WorkerFixture_h
#define tests_support_WorkerFixture_h

#include <gtest/gtest.h>

#include "support/LogFixture.h"
#include "vrak/worker/Worker.h"

namespace workertest {

class WorkerFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        factory_ = VRAKWorkerFactory_new(1024);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        ASSERT_NE(worker_, nullptr);
    }
    void TearDown() override
    {
        VRAKWorkerFactory_delete(factory_);
        LogFixture::TearDown();
    }

    struct VRAKWorkerFactory *factory_ = nullptr;
    struct VRAKWorker *worker_ = nullptr;
};

} // namespace workertest

#endif /* tests_support_WorkerFixture_h */
