/* The message queue and the write thread, with a stand-in writer. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "dist_logger/logger/MessageQueue.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace dlqueuetest {
namespace {

/* A message over the caller's strings, which must outlive it. */
ORX_DL_QueuedMessage queued(const std::string &message, const std::string &category)
{
    // Value-initialised, so the fields not set here start as zero or null, the message id
    // included: the ids the tests see later come from the queue, not from here.
    ORX_DL_QueuedMessage m{};
    m.sample.hostAndAppId = {11, 22};
    m.sample.level = 600;
    // The pointers are borrowed and the const is cast away because the sample's fields are plain
    // char pointers. Passing a temporary string would leave the returned record pointing at freed
    // text, so callers keep named strings.
    m.sample.message = const_cast<char *>(message.c_str());
    m.sample.category = const_cast<char *>(category.c_str());
    m.timestamp = {1234, 5678};
    return m;
}

// unique_ptr does not call its deleter for a null pointer, so a refused queue never reaches the
// delete function.
struct QueueDeleter {
    void operator()(ORX_DL_MessageQueue *q) const { ORX_DL_MessageQueue_delete(q); }
};
using Queue = std::unique_ptr<ORX_DL_MessageQueue, QueueDeleter>;

Queue newQueue(int32_t capacity) { return Queue(ORX_DL_MessageQueue_new(&capacity)); }

/* A text length and where it ends up. */
struct LengthCase {
    // Lengths of the texts pushed, without the terminating zero.
    size_t message;
    size_t category;
    // True when the element's pointer is expected to lead into its own buffer, false when to a
    // separate allocation.
    bool messageInline;
    bool categoryInline;
    // The length left after cutting; equal to the pushed length when nothing is cut.
    size_t messageKept;
    size_t categoryKept;
};

TEST(DistLoggerMessageQueue, TextsAreKeptInlineOrAllocatedAndCut)
{
    // The rows sit on the limits. 127 and 31 characters are the longest tried that stay inline,
    // 128 and 32 already need an allocation. A message of 4096 is kept whole and one of 5000 is
    // cut to 4096; a category of 600 is cut to 512.
    const LengthCase cases[] = {
        {0, 0, true, true, 0, 0},           {127, 31, true, true, 127, 31},       {128, 32, false, false, 128, 32},
        {5000, 40, false, false, 4096, 40}, {4096, 600, false, false, 4096, 512},
    };
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << "/" << c.category);
        Queue q = newQueue(2);
        ASSERT_NE(q, nullptr);
        const std::string message = dltest::text(c.message, 'm');
        const std::string category = dltest::text(c.category, 'c');
        const ORX_DL_QueuedMessage m = queued(message, category);
        ASSERT_EQ(ORX_DL_MessageQueue_push(q.get(), &m), 1);
        ORX_DL_MessageQueueElement *e = ORX_DL_MEssageQueue_front(q.get(), 1);
        ASSERT_NE(e, nullptr);
        // Comparing addresses is what tells the two storages apart; the text alone would read the
        // same from either.
        EXPECT_EQ(e->sample.message == e->messageBuffer, c.messageInline);
        EXPECT_EQ(e->sample.category == e->categoryBuffer, c.categoryInline);
        // substr takes at most what is there, so the same expression serves the rows that are cut
        // and those that are not.
        EXPECT_EQ(std::string(e->sample.message), message.substr(0, c.messageKept));
        EXPECT_EQ(std::string(e->sample.category), category.substr(0, c.categoryKept));
        EXPECT_EQ(e->sample.hostAndAppId.rtps_host_id, 11);
        EXPECT_EQ(e->sample.level, 600);
        EXPECT_EQ(e->timestamp.sec, 1234);
        EXPECT_EQ(e->timestamp.nanosec, 5678u);
        /* The caller's strings are copied, not kept. */
        EXPECT_NE(e->sample.message, m.sample.message);
    }
}

TEST(DistLoggerMessageQueue, AFullQueueDropsSilentlyAndLeavesAGapInTheIds)
{
    Queue q = newQueue(1);
    ASSERT_NE(q, nullptr);
    const std::string text = "x";
    const std::string none;
    const ORX_DL_QueuedMessage m = queued(text, none);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ORX_DL_MessageQueue_push(q.get(), &m), 1);
    // The one slot is taken, so this push is refused with 0, yet it uses up id 2. That is why the
    // push after the pop gets id 3.
    EXPECT_EQ(ORX_DL_MessageQueue_push(q.get(), &m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ORX_DL_MessageQueueElement *first = ORX_DL_MEssageQueue_front(q.get(), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sample.messageId, 1);
    // Taking the front leaves the element in its slot. Without this pop the next push would be
    // refused as well.
    ORX_DL_MessageQueue_pop(q.get());
    EXPECT_EQ(ORX_DL_MessageQueue_push(q.get(), &m), 1);
    ORX_DL_MessageQueueElement *next = ORX_DL_MEssageQueue_front(q.get(), 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->sample.messageId, 3);
    /* No message without a count: the time-out gives nothing. */
    EXPECT_EQ(ORX_DL_MEssageQueue_front(q.get(), 1), nullptr);
}

TEST(DistLoggerMessageQueue, DeletingAQueueReleasesWhatItHolds)
{
    Queue q = newQueue(4);
    ASSERT_NE(q, nullptr);
    // 300 and 100 characters are past the inline limits of 127 and 31, so the three elements hold
    // six allocated strings between them when the queue is deleted.
    const std::string longText = dltest::text(300);
    const std::string longCategory = dltest::text(100);
    const ORX_DL_QueuedMessage m = queued(longText, longCategory);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ORX_DL_MessageQueue_push(q.get(), &m), 1);
    EXPECT_EQ(ORX_DL_MessageQueue_size(q.get()), 3);
    /* LeakSanitizer checks that the allocated strings went with it. */
}

TEST(DistLoggerMessageQueue, ACapacityBelowOneIsRefused)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(newQueue(0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Queue Size must be positive"), std::string::npos);
}

/* A writer that records what it is given and times out on the first
 * attempts of chosen message ids. */
struct StandInWriter {
    // Atomic because the test's thread changes it while the write thread polls it without holding
    // the lock.
    std::atomic<bool> held{false}; /* while set, a write waits */
    // Guards the three vectors below once the thread runs. Tests fill timeOutOnce before start(),
    // when no other thread can see it.
    std::mutex lock;
    std::vector<int64_t> attempts; /* message ids, in order */
    // One entry is used up by each time-out, so an id listed three times fails three times and
    // succeeds on the fourth attempt.
    std::vector<int64_t> timeOutOnce;
    std::vector<std::string> written;
    static DDS_ReturnCode_t write(void *context, const ORX_DL_LogMessage *sample, const DDS_Time_t *)
    {
        auto *self = static_cast<StandInWriter *>(context);
        {
            std::lock_guard<std::mutex> hold(self->lock);
            // Recorded before the wait on held, so a count of 1 tells a test that the thread is
            // already inside the write. The lock is given up before that wait, or attemptCount()
            // would block for as long as held is set.
            self->attempts.push_back(sample->messageId);
        }
        while (self->held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(self->lock);
        for (auto it = self->timeOutOnce.begin(); it != self->timeOutOnce.end(); ++it) {
            if (*it == sample->messageId) {
                // The erase invalidates the iterator, so the function returns at once instead of
                // continuing the loop.
                self->timeOutOnce.erase(it);
                return DDS_RETCODE_TIMEOUT;
            }
        }
        self->written.push_back(sample->message);
        return DDS_RETCODE_OK;
    }
    size_t attemptCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return attempts.size();
    }
};

class DistLoggerWriteThread : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        options_ = ORX_DL_Options_createDefault();
        ASSERT_NE(options_, nullptr);
    }
    void TearDown() override
    {
        // The thread goes first: it was created with options_ and with the address of writer_, and
        // both must outlive it.
        LogMessageWriteThread_delete(thread_);
        (void)ORX_DL_Options_delete(options_);
        logtest::LogFixture::TearDown();
    }
    void start()
    {
        // writer_ is passed as the context and comes back as the first argument of write. Anything
        // a test sets in it has to be set before this point, since the thread may write as soon as
        // a message arrives.
        const ORX_DL_LogMessageWriteOperations ops = {StandInWriter::write, &writer_};
        thread_ = LogMessageWriteThread_createWithOperations(nullptr, options_, &ops);
        ASSERT_NE(thread_, nullptr);
    }
    void push(const std::string &text)
    {
        const std::string category = "c";
        const ORX_DL_QueuedMessage m = queued(text, category);
        // The queue copies both texts, so they may end with this function. A fresh queue numbers
        // its messages from 1 in push order, which is how the tests know which ids to put in
        // timeOutOnce.
        ASSERT_EQ(ORX_DL_MessageQueue_push(thread_->queue, &m), 1);
    }

    ORX_DL_Options *options_ = nullptr;
    LogMessageWriteThread *thread_ = nullptr;
    StandInWriter writer_;
};

TEST_F(DistLoggerWriteThread, MessagesGoOutInOrderAndTheThreadIsKnownWhileItRuns)
{
    start();
    for (const char *text : {"one", "two", "three"}) push(text);
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer_.attemptCount() == 3; }));
    EXPECT_EQ(writer_.written, (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_TRUE(testsupport::pollUntil([&] { return LogMessageWriteThread_runningThreadId() != 0; }));
    EXPECT_EQ(LogMessageWriteThread_runningThreadId(), thread_->threadId);
    LogMessageWriteThread_stop(thread_);
    LogMessageWriteThread_join(thread_);
    // Join clears the handle and the id but leaves the record itself, so its fields can still be
    // read here and TearDown still has it to delete.
    EXPECT_EQ(thread_->thread, nullptr);
    EXPECT_EQ(thread_->threadId, 0u);
    EXPECT_EQ(LogMessageWriteThread_runningThreadId(), 0u);
}

TEST_F(DistLoggerWriteThread, ATimedOutWriteIsRetriedWithoutWaitingForTheNextMessage)
{
    writer_.timeOutOnce = {1};
    start();
    push("first");
    /* The first attempt timed out; the retry follows without a new push. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer_.attemptCount() == 2; }));
    push("second");
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer_.attemptCount() == 3; }));
    // The third attempt is counted before its write has ended. A message leaves the queue after
    // its write, so an empty queue shows that "second" has been recorded.
    ASSERT_TRUE(testsupport::pollUntil([&] { return ORX_DL_MessageQueue_size(thread_->queue) == 0; }));
    std::lock_guard<std::mutex> hold(writer_.lock);
    EXPECT_EQ(writer_.attempts, (std::vector<int64_t>{1, 1, 2}));
    EXPECT_EQ(writer_.written, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DistLoggerWriteThread, AWriterStalledPastTheTimeOutLosesNothingAndTheLastGoesOut)
{
    /* The first message's writes time out three times running (a reader
     * that does not acknowledge), while two more are queued behind it. */
    writer_.timeOutOnce = {1, 1, 1};
    start();
    for (const char *text : {"first", "second", "last"}) push(text);
    // Not an exact count, because the thread keeps going between two polls. Delivering everything
    // takes six attempts: three that time out, then one good write for each message.
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer_.attemptCount() >= 3; }));
    LogMessageWriteThread_stop(thread_);
    LogMessageWriteThread_join(thread_);
    std::lock_guard<std::mutex> hold(writer_.lock);
    EXPECT_EQ(writer_.written, (std::vector<std::string>{"first", "second", "last"}));
    EXPECT_EQ(ORX_DL_MessageQueue_size(thread_->queue), 0);
}

TEST_F(DistLoggerWriteThread, AStopPublishesWhatIsStillQueued)
{
    writer_.held = true;
    start();
    for (const char *text : {"a", "b", "c"}) push(text);
    /* The thread is inside the write of "a" when it is told to stop; "b"
     * and "c" are still queued. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer_.attemptCount() == 1; }));
    LogMessageWriteThread_stop(thread_);
    // Released after the stop and before the join. Any earlier, "b" and "c" could go out before
    // the stop was asked for; any later, the join would wait for a write that never ends.
    writer_.held = false;
    LogMessageWriteThread_join(thread_);
    std::lock_guard<std::mutex> hold(writer_.lock);
    EXPECT_EQ(writer_.written, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DistLoggerWriteThread, AStopEndsAtAWriteThatTimesOut)
{
    /* A writer that stays full: one attempt at the head, the rest is
     * discarded with the queue, and the stop says so. */
    writer_.held = true;
    // Id 2 is listed twice so that a second try at "b" would time out too and show as another 2 in
    // attempts. One try is expected, which leaves the second entry unused.
    writer_.timeOutOnce = {2, 2};
    start();
    for (const char *text : {"a", "b", "c"}) push(text);
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer_.attemptCount() == 1; }));
    // The thread is still held inside the write of "a", so the warning cannot be printed before
    // the capture begins. The text is read after the join, when the thread can print no more.
    testing::internal::CaptureStdout();
    LogMessageWriteThread_stop(thread_);
    writer_.held = false;
    LogMessageWriteThread_join(thread_);
    const std::string printed = testing::internal::GetCapturedStdout();
    // "a" was published, "b" was tried once and kept its place, and "c" was never tried, so two
    // remain.
    EXPECT_EQ(printed, "DL Warning: LogMessageWriteThread_run: 2 queued messages not published at stop\n");
    std::lock_guard<std::mutex> hold(writer_.lock);
    EXPECT_EQ(writer_.written, (std::vector<std::string>{"a"}));
    EXPECT_EQ(writer_.attempts, (std::vector<int64_t>{1, 2}));
}

TEST_F(DistLoggerWriteThread, AFailedWriteIsReportedAndTheMessageDropped)
{
    // A lambda without captures converts to the plain function pointer the record needs. start()
    // is not used because it would install writer_.
    const ORX_DL_LogMessageWriteOperations refusing = {
        [](void *, const ORX_DL_LogMessage *, const DDS_Time_t *) -> DDS_ReturnCode_t { return DDS_RETCODE_ERROR; },
        nullptr};
    thread_ = LogMessageWriteThread_createWithOperations(nullptr, options_, &refusing);
    ASSERT_NE(thread_, nullptr);
    testing::internal::CaptureStdout();
    push("lost");
    // Kept in a variable and checked after the capture ends: an ASSERT here would leave the test
    // with standard output still captured.
    const bool emptied = testsupport::pollUntil([&] { return ORX_DL_MessageQueue_size(thread_->queue) == 0; });
    // No stop comes before this, so the test relies on join to end a thread that is still running.
    LogMessageWriteThread_join(thread_);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(emptied);
    EXPECT_NE(printed.find("DL Error: LogMessageWriteThread_run: Unable to write LogMessage in DataWriter\n"),
              std::string::npos)
        << printed;
}

} // namespace
} // namespace dlqueuetest
