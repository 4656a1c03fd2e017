/* Every allocation of creating the service and of creating a writer made
 * to fail in turn: each failure leaves the heap as it found it. */
#include <gtest/gtest.h>

#include "SrWriterServiceTestSupport.h"
#include "support/AllocFailureWalk.h"

namespace {

using namespace srwtest;

class SrWriterServiceAllocFailure : public SrWriterServiceFixture {};

TEST_F(SrWriterServiceAllocFailure, CreatingTheService)
{
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    const allocwalk::Result r = allocwalk::walk([&] {
        COMMENDSrWriterService *s = COMMENDSrWriterService_new(database_, &facade_.facade, &property, serviceEa_, worker_);
        if (s != nullptr) COMMENDSrWriterService_shutdown(&s->base, worker_);
        for (int i = 0; i < 4; ++i) cleanup();
        if (s == nullptr) return false;
        COMMENDSrWriterService_delete(&s->base, worker_);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);
}

TEST_F(SrWriterServiceAllocFailure, CreatingAWriter)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.multicastRepairThreshold = 3; /* the request-readers pool too */
    p.entryPortLocatorCount = 1;
    p.entryPortLocators[0] = netiotest::fakeLocatorInfo("10.0.0.1", 7400).locator;
    const allocwalk::Result r = allocwalk::walk([&] {
        VRAKWeakReference wr;
        const int32_t made = create(0x1C2u, &p, &wr);
        if (made) {
            EXPECT_EQ(1, ws()->destroyWriter(ws(), 0x1C2u, worker_));
        }
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_EQ(0u, facade_.open());
        return made != 0;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 3);
}

} // namespace
