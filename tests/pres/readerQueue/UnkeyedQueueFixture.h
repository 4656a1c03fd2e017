/* The base of the unkeyed reader queue fixtures: the log open at warnings and
 * above, the toy counters reset, and the queue `q` under test, which TearDown
 * deletes (a subclass gives back what it holds first) before it checks that
 * no toy sample is left out. */
#ifndef tests_pres_readerQueue_UnkeyedQueueFixture_h
#define tests_pres_readerQueue_UnkeyedQueueFixture_h

#include <gtest/gtest.h>

#include "pres/PresLog.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/LogFixture.h"
#include "UnkeyedQueueTestSupport.h"

namespace urqtest {

class UnkeyedQueueFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        toyCounters() = ToyCounters();
    }

    void TearDown() override
    {
        PRESPsReaderQueue_delete(q, nullptr);
        q = nullptr;
        EXPECT_EQ(toyCounters().live, 0);
        LogFixture::TearDown();
    }

    /* Deletes the queue there is and makes `q` of `property` over `resources`;
     * a fatal failure where none is made. */
    void replaceQueue(const PRESPsReaderQueueProperty &property, const PRESPsReaderQueueResources &resources)
    {
        PRESPsReaderQueue_delete(q, nullptr);
        q = PRESPsReaderQueue_new(&property, &resources, nullptr);
        ASSERT_NE(q, nullptr);
    }

    PRESPsReaderQueue *q = nullptr;
};

} // namespace urqtest

#endif /* tests_pres_readerQueue_UnkeyedQueueFixture_h */
