/* Writers created, reconfigured, asserted, read and destroyed from several
 * threads at once, each thread with its own worker; run under the thread
 * sanitizer. Also: the one table order is refused when broken. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SrWriterServiceTestSupport.h"
#include "commend/facade/WriterServiceStatistics.h"
#include "commend/srw/SrWriterService_impl.h"

namespace {

using namespace srwtest;

/* A send port that only counts, safe from any thread. */
struct CountingPort {
    MIGGeneratorSendPort port;
    // Relaxed counting is enough, since no other data is published through this value.
    std::atomic<int32_t> sent{0};
    static int32_t query(MIGGeneratorSendPort *, int32_t *size, int32_t *gather, void *, const void *, int32_t,
                         VRAKWorker *) noexcept
    {
        *size = 65507;
        *gather = 128;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *p, void *, const void *, int32_t, const VRAKBuffer *, int32_t, int32_t,
                        const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
    {
        // The port finds its object through userData, not by a cast from the first member, so port
        // could be moved within the struct.
        static_cast<CountingPort *>(p->userData)->sent.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    // Stores this in the port, so the object must stay where it was built; the atomic member
    // already rules out copying.
    CountingPort() : port{query, send, nullptr, this} {}
};

class SrWriterServiceThreads : public SrWriterServiceFixture {};

// Each thread repeats a full writer life on ids of its own and also competes for one common id.
// What is checked at the end is the balance: no unexpected failure, no record left in a table and
// no entry port left open.
TEST_F(SrWriterServiceThreads, CreateAssertReadDestroyFromManyThreads)
{
    CountingPort counting;
    MIGGenerator *shared =
        MIGGenerator_new(&gentest::LOCAL_PREFIX, &counting.port, nullptr, &time_.clock, nullptr, factory_);
    ASSERT_NE(shared, nullptr);
    // Swapped before a thread starts, so the workers see one unchanging generator and the field
    // needs no lock.
    facade_.facade.generator = shared;
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    // Threads count their failures here, and the test checks the total after the join; a failed
    // ASSERT inside the lambda would merely return from that thread.
    std::atomic<int> failures{0};
    std::atomic<int> contested{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory_, "srw stress");
            if (worker == nullptr) {
                ++failures;
                return;
            }
            COMMENDSrWriterServiceWriterProperty p = defaults();
            for (int round = 0; round < kRounds; ++round) {
                // Thread 0 uses 0x100 to 0x102 and thread 3 uses 0x400 to 0x402, so threads never
                // meet on these ids. Each id returns every third round, which exercises creating a
                // writer under an id destroyed shortly before.
                const uint32_t own = 0x100u * (uint32_t)(t + 1) + (uint32_t)(round % 3);
                VRAKWeakReference wr;
                if (!COMMENDSrWriterService_createWriter(ws(), &wr, own, &sampleListener_, &activityListener_,
                                                         &statusListener_, cookie_, &p, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, writerEa_, worker)) {
                    ++failures;
                    continue;
                }
                /* Every thread also races for one shared id: exactly one
                 * creation of it can hold at a time. */
                VRAKWeakReference sharedWR;
                // Failing here is expected while another thread holds the id, so it is not counted
                // in failures.
                if (COMMENDSrWriterService_createWriter(ws(), &sharedWR, 0x7777u, &sampleListener_, &activityListener_,
                                                        &statusListener_, cookie_, &p, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, writerEa_, worker)) {
                    ++contested;
                    (void)ws()->assertLiveliness(ws(), &sharedWR, worker);
                    // The winner must destroy the writer, or no later attempt on this id could
                    // succeed and its record would remain at the end.
                    if (!ws()->destroyWriter(ws(), 0x7777u, worker)) ++failures;
                }
                // Round 0 sets 1, round 1 sets 2, round 2 sets 1 again. The writer was created
                // with the value left from the round before, so the call below brings a real
                // change.
                p.heartbeatPeriod = {1 + round % 2, 0};
                if (!ws()->setWriterProperty(ws(), &wr, &p, worker)) ++failures;
                COMMENDWriterServiceLocalWriterStatistics stats;
                // The flag alternates between 0 and 1, so both forms of the call run against the
                // other threads.
                if (!ws()->getLocalWriterStatistics(ws(), &stats, &wr, round & 1, worker)) ++failures;
                if (!ws()->assertLiveliness(ws(), &wr, worker)) ++failures;
                if (!ws()->destroyWriter(ws(), own, worker)) ++failures;
            }
            VRAKWorkerFactory_destroyWorkerEx(factory_, worker, worker);
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(0, failures.load()) << cfgtest::allLogged();
    // Without a single win the race for the shared id would have tested nothing.
    EXPECT_GT(contested.load(), 0);
    // Runs before the counts, so that records awaiting cleanup are not taken for leaks.
    cleanup();
    for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) EXPECT_EQ(0, recordCount((COMMENDSrWriterServiceTable)t));
    EXPECT_EQ(0u, facade_.open());
    // The service outlives this test body, so the facade gets its own generator back before the
    // shared one is deleted.
    facade_.facade.generator = generator_;
    MIGGenerator_delete(shared, worker_);
}

TEST_F(SrWriterServiceThreads, LockingAgainstTheTableOrderIsRefused)
{
    {
        zeph::commend::detail::CursorScope scope("test", worker_);
        // Locks are taken in the order writer, group, remote reader. Skipping the group table is
        // allowed; going back to it afterwards is not.
        ASSERT_NE(nullptr, scope.startLocked(service_->writerCursor[0], COMMEND_SRW_TABLE_WRITER));
        ASSERT_NE(nullptr, scope.startLocked(service_->remoteReaderCursor[0], COMMEND_SRW_TABLE_REMOTE_READER));
        ASSERT_NE(nullptr, scope.startLocked(service_->remoteReaderCursor[1], COMMEND_SRW_TABLE_REMOTE_READER))
            << "a second cursor on the same table";
        // Emptied so that the check below sees just the messages of the refusal.
        logtest::captured().clear();
        EXPECT_EQ(nullptr, scope.startLocked(service_->groupCursor, COMMEND_SRW_TABLE_GROUP))
            << "the group table comes before the remote-reader table";
        EXPECT_FALSE(logtest::captured().empty());
        EXPECT_NE(nullptr, scope.start(service_->groupCursor, COMMEND_SRW_TABLE_GROUP)) << "reading needs no lock";
    }
    /* The scope left everything: a writer can be created at once. */
    VRAKWeakReference wr;
    // The block above has ended, so its cursors are released; a lock left behind would get in the
    // way of this creation.
    EXPECT_EQ(1, create(0x42u, nullptr, &wr));
}

} // namespace
