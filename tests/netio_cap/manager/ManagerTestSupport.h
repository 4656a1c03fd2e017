/* The capture manager's test fixture: capture enabled, a private directory
 * for the files, warnings captured; and a pcap formatter whose frame
 * formatting and frame writing can be held at a gate, so tests can hold
 * frames "being enqueued" or a checkpoint thread "busy writing". */
#ifndef tests_netio_cap_manager_ManagerTestSupport_h
#define tests_netio_cap_manager_ManagerTestSupport_h

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "netio_cap/CaptureTestSupport.h"
#include "netio_cap/NetioCapLog.h"
#include "netio_cap/manager/Manager.h"
#include "osapi/utility/Time.h"
#include "support/LogFixture.h"
#include "transport/common/Transport.h"
#include "support/Poll.h"

namespace captest {

/* One gate: closed, callers wait in it until it opens. */
class Gate {
public:
    // Holds callers that arrive from now on; a caller that has already passed is not affected.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so woken threads do not run straight into a held
        // mutex. Several threads may be waiting, hence notify_all.
        cv_.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted even when the gate is open, but the mutex is then held until the count drops
        // again, so waiting() does not see callers that go straight through.
        ++waiting_;
        // The condition is checked again under the lock: if the gate opens and closes before a
        // woken thread runs, that thread goes on waiting.
        cv_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int waiting_ = 0;
};

// A static inside an inline function is one object for the whole program, so the test and the
// formatter hook meet at the same gate. Its state also outlives a test, which is why the fixtures
// reopen it.
inline Gate &formatGate()
{
    static Gate gate;
    return gate;
}

inline Gate &writeGate()
{
    static Gate gate;
    return gate;
}

// Waits before the real formatter is called, so a held frame has been offered but not yet
// formatted.
inline int32_t gatedGetRtpsFrame(char *frame, int32_t frameSize, const ORXNetioCapGatherList *message,
                                 const ORXNetioCapGatherList *decoded, const ORXNetioCapGatherList *submessages,
                                 const ORXNtpTime *time, const ZEPH_Transport_CaptureInfo *info,
                                 const uint32_t prefix[3], int32_t stripMode, int32_t kind)
{
    formatGate().pass();
    return ORXNetioCapPcapFormatter_getRtpsFrame(frame, frameSize, message, decoded, submessages, time, info, prefix,
                                                 stripMode, kind);
}

// A thread held here has not yet written its frame to the file.
inline int32_t gatedWriteRtpsFrame(const char *frame, FILE *file)
{
    writeGate().pass();
    return ORXNetioCapPcapFormatter_writeRtpsFrame(frame, file);
}

inline ORXNetioCapFormatter *gatedFormatter()
{
    ORXNetioCapFormatter *f = ORXNetioCapPcapFormatter_new();
    // Two hooks are replaced and the rest stay as the pcap formatter set them. A failed creation
    // is passed on as null.
    if (f != nullptr) {
        f->getRtpsFrame = gatedGetRtpsFrame;
        f->writeRtpsFrame = gatedWriteRtpsFrame;
    }
    return f;
}

using testsupport::pollUntil;

class ManagerFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXNetioCapLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
        char pattern[] = "/tmp/netiocapmXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        formatGate().open();
        writeGate().open();
        ASSERT_EQ(ORXNetioCap_enableNetworkCapture(), 1);
        ASSERT_EQ(ORXNetioCapManager_getDefaultParams(&params_), 1);
        manager_ = ORXNetioCapManager_new("part", PREFIX, nullptr);
        ASSERT_NE(manager_, nullptr);
        manager_->createFormatter = gatedFormatter;
        memset(&info_, 0, sizeof(info_));
        info_.transport_classid = 1;
        info_.source_port = 7400;
        info_.destination_port = 7410;
    }

    void TearDown() override
    {
        // Both gates open before the manager is deleted, so that no thread is left waiting in
        // them.
        formatGate().open();
        writeGate().open();
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when the manager may not
        // exist yet.
        if (manager_ != nullptr) {
            ORXNetioCapManager_delete(manager_);
        }
        // A test may have disabled capture itself; enabling it first gives the disable call the
        // same starting state either way.
        ORXNetioCap_enableNetworkCapture();
        ORXNetioCap_disableNetworkCapture();
        for (const std::string &name : files_) {
            unlink(name.c_str());
        }
        rmdir(dir_.c_str());
        LogFixture::TearDown();
    }

    // Returns the path without its extension and notes the .pcap file for removal: "a" gives
    // dir_/a and lists dir_/a.pcap. A file not named through here would stay behind and make rmdir
    // fail.
    std::string prefix(const char *name)
    {
        files_.push_back(dir_ + "/" + name + ".pcap");
        return dir_ + "/" + name;
    }

    // Offers one message with the current info_, which a test may change between calls, and
    // returns the manager's result unchanged.
    int32_t offer(Bytes &message, int32_t kind = ORX_NETIO_CAP_FRAME_KIND_OUTBOUND,
                  const ORXNetioCapGatherList *decoded = nullptr)
    {
        Gather gather(message);
        const ORXNtpTime time = {100, 0};
        return ORXNetioCapManager_enqueueRtpsFrame(manager_, &gather.list, decoded, nullptr, &time, &info_, kind);
    }

    /* The frames of a file: their sequence numbers and packets; loss
     * records as negative pairs in losses. */
    struct Content {
        std::vector<std::pair<int64_t, Packet>> frames;
        std::vector<std::pair<int64_t, int64_t>> losses;
    };

    Content read(const std::string &name)
    {
        Content c;
        std::vector<Record> records;
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(readPcap(readFile(dir_ + "/" + name + ".pcap"), records));
        for (const Record &r : records) {
            Packet p;
            EXPECT_TRUE(parsePacket(r.packet, p));
            const Bytes *sn = p.param(p.kind == 2 ? 0x0001 : 0x0003);
            if (sn == nullptr) {
                ADD_FAILURE() << "frame without sequence number";
                continue;
            }
            // The number is two big-endian words, high word first: words 1 and 5 give 4294967301.
            // The widening comes before the shift, since shifting a 32-bit value by 32 is
            // undefined.
            const int64_t first = (int64_t)((uint64_t)be32(sn->data()) << 32 | be32(sn->data() + 4));
            if (p.kind == 2) {
                // A loss record carries a second number in octets 8 to 15, which makes the pair.
                c.losses.emplace_back(first, (int64_t)((uint64_t)be32(sn->data() + 8) << 32 | be32(sn->data() + 12)));
            } else {
                c.frames.emplace_back(first, p);
            }
        }
        return c;
    }

    static constexpr uint32_t PREFIX[3] = {0xA, 0xB, 0xC};
    std::string dir_;
    std::vector<std::string> files_;
    ORXNetioCapManagerParams params_{};
    // Null until SetUp has created the manager; TearDown relies on this.
    ORXNetioCapManager *manager_ = nullptr;
    ZEPH_Transport_CaptureInfo info_{};
};

} // namespace captest

#endif /* tests_netio_cap_manager_ManagerTestSupport_h */
