/* The anonymous writer service driven from several threads at once, as the
 * presentation layer's threads and the facade's event thread drive it:
 * writes, remote-reader assertions and removals, and event firing. Run
 * under ThreadSanitizer; the counts at the end must be exact. */
#include "commend/anonw/AnonWriterTestSupport.h"

#include <atomic>
#include <thread>

#include "vrak/worker/Worker.h"

namespace anonwtest {
namespace {

using ThreadsTest = AnonWriterFixture;

TEST_F(ThreadsTest, WritesAssertionsAndEventsOnThreeThreadsKeepTheCountsExact)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.broadcastPeriod = {1, 0};
    p.livelinessPeriod = {1, 0};
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    LocatorList stable;
    stable.add(fakeLocator(7401)).add(fakeLocator(7402));
    ASSERT_EQ(assertReader(writer, readerGuid(1), stable.full()), 1);
    const VRAKSequenceNumber first = {0, 1};
    ASSERT_EQ(service_->parent.stateChanged(&service_->parent, &writer, &first, &first, &first, &first, worker_), 1);

    constexpr int ROUNDS = 200;
    std::atomic<int> failures{0};
    VRAKWorker *writerWorker = VRAKWorkerFactory_createWorker(factory_, "writer");
    VRAKWorker *matchWorker = VRAKWorkerFactory_createWorker(factory_, "match");
    ASSERT_NE(writerWorker, nullptr);
    ASSERT_NE(matchWorker, nullptr);

    std::thread writes([&] {
        COMMENDAnonWriterServiceSample sample = sample_;
        for (int i = 0; i < ROUNDS; ++i) {
            sample.sample.sn.low = 2 + (uint32_t)i;
            if (!service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, &sample.sample, nullptr,
                                        nullptr, nullptr, writerWorker)) {
                ++failures;
            }
        }
    });
    std::thread matching([&] {
        const MIGRtpsGuid guid = readerGuid(2);
        LocatorList changing;
        changing.add(fakeLocator(7402)).add(fakeLocator(7403));
        const COMMENDAnonWriterServiceRemoteReaderLocators locators = changing.full();
        for (int i = 0; i < ROUNDS / 4; ++i) {
            if (!service_->parent.assertRemoteReader(&service_->parent, nullptr, nullptr, &writer, nullptr, &guid,
                                                     nullptr, nullptr, nullptr, &locators, matchWorker) ||
                !service_->parent.removeRemoteReader(&service_->parent, USER_WRITER, &guid, matchWorker)) {
                ++failures;
            }
        }
    });
    /* The event thread: this one, with the fixture's worker. */
    for (int i = 0; i < ROUNDS / 4; ++i) {
        fireAfter(1);
    }
    writes.join();
    matching.join();

    EXPECT_EQ(failures.load(), 0) << cfgtest::allLogged();
    EXPECT_EQ(destinationCount(USER_WRITER), 2);
    EXPECT_TRUE(senderHas(fakeLocator(7402)));
    EXPECT_FALSE(senderHas(fakeLocator(7403)));
    EXPECT_EQ(loans_, returns_);
    size_t data = 0;
    for (const auto &m : takeSent()) {
        data += parse(m.bytes).all(MIG_RTPS_DATA).size();
    }
    EXPECT_GE(data, 2u * ROUNDS); // every write reached both stable destinations
    VRAKWorkerFactory_destroyWorkerEx(factory_, writerWorker, worker_);
    VRAKWorkerFactory_destroyWorkerEx(factory_, matchWorker, worker_);
}

} // namespace
} // namespace anonwtest
