/* The capture manager: switch and defaults, the lifecycle with its file,
 * pause and stop while frames are being enqueued, the full queue and its
 * loss records, the transport filter, a checkpoint thread that does not
 * end, and many enqueuing threads at once. */
#include "netio_cap/manager/ManagerTestSupport.h"

#include "netio_cap/manager/Manager_impl.h"
#include "osapi/thread/Thread.h"

namespace {

using captest::Bytes;
using captest::ManagerFixture;

// Builds a header and three submessages, with the 32-byte body of the 0x30 submessage as the part
// that default strip mode acts on. The 8-byte bodies around it hold different values (1 and 2), so
// a swapped or damaged neighbour shows up in a comparison.
Bytes protectedMessage()
{
    return captest::concat({captest::rtpsHeader(), captest::submessage(0x31, 0, Bytes(8, 1)),
                            captest::submessage(0x30, 0, Bytes(32, 0x5E)), captest::submessage(0x32, 0, Bytes(8, 2))});
}

class ManagerTest : public ManagerFixture {};

// With the switch off, each call takes its refusal path: status 0, null parameters, a failed start
// and no new manager. The disable call is an ASSERT because none of the later checks means
// anything while capture is still enabled.
TEST_F(ManagerTest, DisabledCaptureReportsNothingAndRefusesToStart)
{
    ASSERT_EQ(ORXNetioCap_disableNetworkCapture(), 1);
    EXPECT_EQ(ORXNetioCap_isNetworkCaptureEnabled(), 0);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), 0);
    EXPECT_EQ(ORXNetioCapManager_getParams(manager_), nullptr);
    EXPECT_EQ(ORXNetioCapManager_start(manager_, prefix("off").c_str(), nullptr), 0);
    EXPECT_EQ(ORXNetioCapManager_new("x", PREFIX, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("network capture must be enabled first"));
    // A null manager gives the same 0 as a manager asked while capture is disabled.
    EXPECT_EQ(ORXNetioCapManager_getStatus(nullptr), 0);
}

TEST_F(ManagerTest, DefaultsStripProtectedBodiesAndKeepDecodedContentOut)
{
    // These four values are what params_ holds before the test changes it. The start below gets
    // nullptr instead of params_, so the file contents further down check the defaults that start
    // itself applies.
    EXPECT_EQ(params_.stripMode, ORX_NETIO_CAP_STRIP_SECURE_BODY);
    EXPECT_EQ(params_.directionMask, 3);
    EXPECT_EQ(params_.processedContent, 0);
    EXPECT_EQ(params_.queueSize, ORX_NETIO_CAP_DEFAULT_QUEUE_SIZE);

    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("defaults").c_str(), nullptr), 1);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_RUNNING);
    Bytes message = protectedMessage();
    // The decoded form is offered together with the protected one. The default processedContent of
    // 0 must keep it out of the file, which the missing 0xC1 parameter confirms.
    Bytes decoded = captest::concat({captest::rtpsHeader(), captest::data(false, 0x102, 0, 1, Bytes(8, 0x77))});
    captest::Gather decodedGather(decoded);
    EXPECT_EQ(offer(message, ORX_NETIO_CAP_FRAME_KIND_INBOUND, &decodedGather.list), 1);
    // The file is read only after stop, because frames are written by the checkpoint thread and
    // not by the call that offers them.
    ORXNetioCapManager_stop(manager_);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_STOPPED);

    const Content c = read("defaults");
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_TRUE(c.losses.empty());
    const captest::Packet &p = c.frames[0].second;
    // Only the 0x30 submessage differs from the input: its 32 bytes of 0x5E have become 4 zero
    // bytes. The submessages before and after it keep their 8 bytes.
    const Bytes expected =
        captest::concat({captest::rtpsHeader(), captest::submessage(0x31, 0, Bytes(8, 1)),
                         captest::submessage(0x30, 0, Bytes(4, 0)), captest::submessage(0x32, 0, Bytes(8, 2))});
    EXPECT_EQ(*p.param(0xC0), expected);
    EXPECT_EQ(p.param(0xC1), nullptr) << "decoded content only with the explicit option";
    EXPECT_EQ(*p.param(0x0009), (Bytes{1}));
}

TEST_F(ManagerTest, ProcessedContentIsWrittenOnlyWhenAskedFor)
{
    // This is the only setting that differs from the defaults test, and it takes effect only
    // because params_ is passed to start. The decoded bytes must then appear unchanged under 0xC1.
    params_.processedContent = 1;
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("processed").c_str(), &params_), 1);
    Bytes message = protectedMessage();
    Bytes decoded = captest::concat({captest::rtpsHeader(), captest::data(false, 0x102, 0, 1, Bytes(8, 0x77))});
    captest::Gather decodedGather(decoded);
    EXPECT_EQ(offer(message, ORX_NETIO_CAP_FRAME_KIND_INBOUND, &decodedGather.list), 1);
    ORXNetioCapManager_stop(manager_);
    const Content c = read("processed");
    ASSERT_EQ(c.frames.size(), 1u);
    ASSERT_NE(c.frames[0].second.param(0xC1), nullptr);
    EXPECT_EQ(*c.frames[0].second.param(0xC1), decoded);
}

TEST_F(ManagerTest, RestartNeedsANewFile)
{
    // The name is kept in a variable so that all three starts below ask for the same file. While
    // the manager is running, the repeated start returns 1; after the stop, the same name is
    // refused because its file exists.
    const std::string first = prefix("first");
    ASSERT_EQ(ORXNetioCapManager_start(manager_, first.c_str(), nullptr), 1);
    EXPECT_EQ(ORXNetioCapManager_start(manager_, first.c_str(), nullptr), 1) << "already started";
    ORXNetioCapManager_stop(manager_);
    EXPECT_EQ(ORXNetioCapManager_start(manager_, first.c_str(), nullptr), 0);
    EXPECT_TRUE(logtest::logged("capture file"));
    // A refused start must leave the manager stopped, otherwise the start with a new name below
    // could not begin a session.
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_STOPPED);
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("second").c_str(), nullptr), 1);
    Bytes message = protectedMessage();
    EXPECT_EQ(offer(message), 1);
    ORXNetioCapManager_stop(manager_);
    EXPECT_EQ(read("second").frames.size(), 1u);
    EXPECT_EQ(read("second").frames[0].first, 0) << "a new start numbers frames from 0";
}

/* A frame committed while the checkpoint thread finds the queue empty and
 * a stop arrives at once is still written, not taken for lost: many
 * rounds of offer-then-stop, each file holding its one frame. */
TEST_F(ManagerTest, AFrameOfferedJustBeforeStopIsWritten)
{
    Bytes message = protectedMessage();
    for (int round = 0; round < 100; ++round) {
        // Each round needs its own name, since a start on an existing capture file is refused. The
        // ASSERTs end the test at the first bad round, and the message gives its number.
        const std::string name = "round" + std::to_string(round);
        ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix(name.c_str()).c_str(), nullptr), 1);
        ASSERT_EQ(offer(message), 1);
        ORXNetioCapManager_stop(manager_);
        const Content c = read(name);
        ASSERT_EQ(c.frames.size(), 1u) << "round " << round;
        ASSERT_TRUE(c.losses.empty()) << "round " << round;
    }
}

TEST_F(ManagerTest, PausedManagerRecordsNothingUntilResumed)
{
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("pause").c_str(), nullptr), 1);
    Bytes message = protectedMessage();
    // Pausing twice returns 1 both times, so a pause of a paused manager counts as success. After
    // the stop below, both pause and resume return 0.
    EXPECT_EQ(ORXNetioCapManager_pause(manager_), 1);
    EXPECT_EQ(ORXNetioCapManager_pause(manager_), 1);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_PAUSED);
    EXPECT_EQ(offer(message), 0);
    EXPECT_EQ(ORXNetioCapManager_resume(manager_), 1);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_RUNNING);
    EXPECT_EQ(offer(message), 1);
    ORXNetioCapManager_stop(manager_);
    EXPECT_EQ(ORXNetioCapManager_pause(manager_), 0);
    EXPECT_EQ(ORXNetioCapManager_resume(manager_), 0);
    const Content c = read("pause");
    // Of the two offers only the one after the resume is in the file. Had the paused offer used up
    // a frame number, the gap would have needed a loss record.
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_TRUE(c.losses.empty()) << "paused frames take no number";
}

/* A pause asked while a frame is being enqueued takes effect when it is
 * committed, and is then cleared: after resume capture records again. */
TEST_F(ManagerTest, PauseDuringEnqueueTakesEffectOnCommitAndIsCleared)
{
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("busy").c_str(), nullptr), 1);
    // The gate must be closed before the thread starts, or the frame could be committed before the
    // pause. A waiting count of 1 then proves that the enqueuer is held in the middle of its
    // frame.
    captest::formatGate().close();
    std::thread enqueuer([this] {
        Bytes message = protectedMessage();
        EXPECT_EQ(offer(message), 1);
    });
    ASSERT_TRUE(captest::pollUntil([] { return captest::formatGate().waiting() == 1; }));
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_ENQUEUING);
    // The pause is accepted with 1, but the status stays ENQUEUING while the frame is held. It
    // turns to PAUSED only once the gate opens and the enqueuer has committed.
    EXPECT_EQ(ORXNetioCapManager_pause(manager_), 1);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_ENQUEUING);
    captest::formatGate().open();
    enqueuer.join();
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_PAUSED);
    EXPECT_EQ(ORXNetioCapManager_resume(manager_), 1);
    Bytes message = protectedMessage();
    EXPECT_EQ(offer(message), 1) << "the pause request was left pending";

    /* A resume while enqueuing withdraws the pause. */
    captest::formatGate().close();
    // The same hold as before, now with pause followed by resume while the frame is still being
    // enqueued. The status after the join must be RUNNING, so the commit finds no pause left to
    // apply.
    std::thread second([this] {
        Bytes m = protectedMessage();
        EXPECT_EQ(offer(m), 1);
    });
    ASSERT_TRUE(captest::pollUntil([] { return captest::formatGate().waiting() == 1; }));
    EXPECT_EQ(ORXNetioCapManager_pause(manager_), 1);
    EXPECT_EQ(ORXNetioCapManager_resume(manager_), 1);
    captest::formatGate().open();
    second.join();
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_RUNNING);

    /* A stop waits for the frame being enqueued, then writes it. */
    captest::formatGate().close();
    std::thread third([this] {
        Bytes m = protectedMessage();
        EXPECT_EQ(offer(m), 1);
    });
    ASSERT_TRUE(captest::pollUntil([] { return captest::formatGate().waiting() == 1; }));
    // The stop below blocks this thread until the held frame is committed, so another thread has
    // to open the gate. The 150 ms delay gives stop time to begin waiting first.
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        captest::formatGate().open();
    });
    ORXNetioCapManager_stop(manager_);
    third.join();
    opener.join();
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_STOPPED);
    // The four frames are the one committed under a pending pause, the one offered after the
    // resume, the one whose pause was withdrawn and the one that stop waited for.
    EXPECT_EQ(read("busy").frames.size(), 4u);
}

/* The checkpoint thread held on its first frame: the queue fills, frames
 * are lost, and the file accounts for every frame number. */
TEST_F(ManagerTest, FullQueueLosesFramesAndTheFileRecordsTheLoss)
{
    params_.stripMode = 0;
    // Seventeen payloads of 30000 bytes take 510000 of the 524288 bytes, so with the writer held
    // the offers begin to fail well inside the limit of 100. That limit only keeps the loop from
    // running on if nothing is ever refused.
    params_.queueSize = 512 * 1024;
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("full").c_str(), &params_), 1);
    captest::writeGate().close();
    Bytes message(30000, 0x42);
    int offered = 0;
    int lost = 0;
    while (lost < 3 && offered < 100) {
        ++offered;
        lost += offer(message) == 0 ? 1 : 0;
    }
    ASSERT_EQ(lost, 3);
    ASSERT_TRUE(captest::pollUntil([] { return captest::writeGate().waiting() == 1; }));
    captest::writeGate().open();
    /* Once drained, one more frame follows the gap. */
    Bytes small(100, 0x43);
    // A refused retry also uses up a frame number, so the comma expression adds it to lost before
    // it yields false and polling goes on. The sum at the end of the test depends on this count.
    ASSERT_TRUE(captest::pollUntil([&] { return offer(small) == 1 || (++lost, false); }));
    ORXNetioCapManager_stop(manager_);

    const Content c = read("full");
    ASSERT_FALSE(c.losses.empty());
    int64_t next = 0;
    size_t frame = 0;
    size_t loss = 0;
    // Walks frames and loss records as one sequence, where next is the number that must come now.
    // A loss record covers its first to second number inclusive: after frames 0 to 16, a record of
    // 17 to 19 moves next to 20, and frame 20 must follow.
    while (frame < c.frames.size() || loss < c.losses.size()) {
        if (loss < c.losses.size() && c.losses[loss].first == next) {
            next = c.losses[loss++].second + 1;
        } else {
            // Stops the walk when only loss records are left and none begins at next; without it
            // the line below would index past the last frame.
            ASSERT_LT(frame, c.frames.size());
            ASSERT_EQ(c.frames[frame++].first, next);
            ++next;
        }
    }
    // The total is the offers of the fill loop, the refused retries beyond the first 3 losses, and
    // the one small frame accepted. With 20 offers and lost at 5, that is 20 + 2 + 1 = 23.
    EXPECT_EQ(next, offered + (lost - 3) + 1) << "every number is a frame or inside a loss record";
    EXPECT_TRUE(logtest::logged("buffers were lost"));
}

// Knows only the name "udpv4" and gives it class id 1. Any other name still returns 1 but with a
// count of 0, so the conversion succeeds with an empty list and the manager itself has to refuse
// the start.
int32_t onlyClassOne(void *, const char *text, int32_t *ids, int32_t capacity, int32_t *count)
{
    *count = 0;
    if (strcmp(text, "udpv4") == 0 && capacity > 0) {
        ids[0] = 1;
        *count = 1;
    }
    return 1;
}

TEST_F(ManagerTest, TransportFilterAndInvalidClassId)
{
    // The fixture's manager is replaced, because the converter is handed over when a manager is
    // created.
    ORXNetioCapManager_delete(manager_);
    const ORXNetioCapClassIdConverter converter = {nullptr, onlyClassOne};
    manager_ = ORXNetioCapManager_new("part", PREFIX, &converter);
    ASSERT_NE(manager_, nullptr);
    snprintf(params_.transports, sizeof(params_.transports), "%s", "nothing");
    EXPECT_EQ(ORXNetioCapManager_start(manager_, prefix("none").c_str(), &params_), 0);
    EXPECT_TRUE(logtest::logged("transport class id list must have a positive size"));
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_STOPPED);
    // The refused start may have left its file behind. The result of unlink is not checked, so the
    // test passes whether or not the file exists.
    unlink((dir_ + "/none.pcap").c_str());

    snprintf(params_.transports, sizeof(params_.transports), "%s", "udpv4");
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("filter").c_str(), &params_), 1);
    Bytes message = protectedMessage();
    // Class 2 is valid but not in the filter: the offer returns 1 and nothing is recorded. The
    // invalid id -1 returns 0 with a log message, and only class 1 reaches the file. Neither of
    // the first two leaves a loss record.
    info_.transport_classid = 2;
    EXPECT_EQ(offer(message), 1);
    info_.transport_classid = -1;
    EXPECT_EQ(offer(message), 0);
    EXPECT_TRUE(logtest::logged("transport class id of frame to capture must be valid"));
    info_.transport_classid = 1;
    EXPECT_EQ(offer(message), 1);
    ORXNetioCapManager_stop(manager_);
    const Content c = read("filter");
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_TRUE(c.losses.empty());
}

/* A checkpoint thread that does not end in time keeps its session: the
 * file, formatter and queue are not freed under it. */
TEST_F(ManagerTest, StopLeavesTheSessionToAThreadThatDoesNotEnd)
{
    // Stop gives up waiting for the held thread after 100 ms here; the normal timeout is put back
    // near the end of the test.
    manager_->joinTimeoutMs = 100;
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("stuck").c_str(), nullptr), 1);
    // The pointer is taken while the session is running, because after the stop it is up to the
    // test to end the thread and delete the session.
    ORXNetioCapManagerSession *session = manager_->session;
    captest::writeGate().close();
    Bytes message = protectedMessage();
    EXPECT_EQ(offer(message), 1);
    // The thread must already be held in its write when stop is called, or it could end in time
    // and the timeout would never be reached.
    ASSERT_TRUE(captest::pollUntil([] { return captest::writeGate().waiting() == 1; }));
    ORXNetioCapManager_stop(manager_);
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_STOPPED);
    EXPECT_TRUE(logtest::logged("checkpoint thread"));
    ASSERT_NE(session->thread, nullptr);

    /* The thread finishes its frame with everything still in place. */
    captest::writeGate().open();
    // The order matters: the thread is ended first, then its pointer is cleared, and only then is
    // the session deleted. Deleting earlier would free the file and queue while the thread may
    // still be using them.
    ASSERT_EQ(ORXOsapiJoinableThread_stopAndDelete(session->thread, 10000), 1);
    session->thread = nullptr;
    ORXNetioCapManagerSession_delete(session);
    EXPECT_EQ(read("stuck").frames.size(), 1u);

    manager_->joinTimeoutMs = ORX_NETIO_CAP_STOP_JOIN_TIMEOUT_MS;
    // A manager that gave up a session can still start a new one, as long as the file name is new.
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("after").c_str(), nullptr), 1);
}

/* Many senders at once while capture is paused and resumed: every frame
 * number appears once, in order, as a frame or inside a loss record. */
TEST_F(ManagerTest, ConcurrentEnqueuersKeepTheFrameOrder)
{
    ASSERT_EQ(ORXNetioCapManager_start(manager_, prefix("many").c_str(), nullptr), 1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number t is captured by value because the loop changes it. The flag go is
        // shared by reference and outlives the threads, which are joined below. Each thread spins
        // on it so that the senders begin together.
        threads.emplace_back([this, &go, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            Bytes message = captest::concat(
                {captest::rtpsHeader(), captest::data(false, 0x102, 0, (uint32_t)t, Bytes(64, (uint8_t)t))});
            for (int i = 0; i < 300; ++i) {
                captest::Gather gather(message);
                const ORXNtpTime time = {1, 0};
                // The result is ignored on purpose: an offer made during a pause returns 0, and
                // which offers meet a pause differs from run to run.
                ORXNetioCapManager_enqueueRtpsFrame(manager_, &gather.list, nullptr, nullptr, &time, &info_,
                                                    ORX_NETIO_CAP_FRAME_KIND_OUTBOUND);
            }
        });
    }
    go = true;
    // Each round ends with a resume, so no pause may be left over and the status after the joins
    // must be RUNNING.
    for (int i = 0; i < 20; ++i) {
        ORXNetioCapManager_pause(manager_);
        ORXNetioCapManager_resume(manager_);
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(ORXNetioCapManager_getStatus(manager_), ORX_NETIO_CAP_STATUS_RUNNING);
    ORXNetioCapManager_stop(manager_);
    const Content c = read("many");
    EXPECT_FALSE(c.frames.empty());
    int64_t next = 0;
    size_t loss = 0;
    for (const auto &f : c.frames) {
        // Several loss records may follow each other, hence a loop and not a single test. Records
        // 3 to 4 and 5 to 5 take next from 3 to 5 to 6, and the frame must then carry number 6.
        while (loss < c.losses.size() && c.losses[loss].first == next) {
            next = c.losses[loss++].second + 1;
        }
        ASSERT_EQ(f.first, next);
        ++next;
    }
}

} // namespace
