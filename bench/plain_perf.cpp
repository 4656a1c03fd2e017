/* plain_perf: the plain baselines of bench/local_perf.sh. It moves the
 * messages zephc_perf moves (a sequence number, a time stamp, a length and
 * --size payload bytes: PerfSample's fields in its serialized order) over
 * a plain UDP socket pair on loopback or a plain shared-memory ring, either
 * between two processes (the receiving end forked) or between two threads
 * of one process, and prints zephc_perf's lines:
 *     throughput size=S reliability=plain samples=N seconds=T samples_per_s=X mb_per_s=Y lost=0
 *     latency size=S reliability=plain count=N median_us=M p99_us=P
 *
 *     plain_perf --transport udp|ring --ends processes|threads --size BYTES
 *                --samples N --round-trips N
 *
 * Throughput: the sender sends --samples messages and the receiver times
 * them from the first to the last arrival (as zephc_perf's sub does) and
 * copies each one out (a take copies too). Neither side may lose one: the
 * sender keeps at most a window in flight (UDP: the receiver tells how many
 * it took on a socket back every quarter window, and the window fits the
 * socket buffer; the ring: the ring's slots). Round trips: one message in
 * flight, echoed by the other end, timed from just before the send to the
 * echo's arrival; a tenth of --round-trips (at least 100) go first as
 * warm-up, then --round-trips are counted.
 *
 * The ring is one writer's and one reader's: head and tail counters in a
 * shared anonymous mapping (made before the fork, so both processes have
 * it), slots of the message's size, and a futex on each counter that the
 * other side wakes only when a waiter said it sleeps (no spinning: an empty
 * or full ring sleeps, as a semaphore-driven transport does). A waiter sets
 * its flag and reads the counter again before it sleeps, the other side
 * stores the counter and then reads the flag, both sequentially consistent,
 * so one of them sees the other's store and no wake-up is lost; the futex
 * wait itself returns at once when the counter moved in between. */
#include <arpa/inet.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t HEADER = 20; /* seq, stamp, length */
constexpr uint32_t UDP_PAYLOAD_MAX = 65507 - HEADER;
constexpr int32_t SOCKET_BUFFER = 4 << 20;
/* The UDP window: at most WINDOW_MAX messages, and at most WINDOW_BYTES
 * of them counted with the kernel's own cost of a small datagram (about a
 * kilobyte each), well inside SOCKET_BUFFER. */
constexpr uint64_t WINDOW_MAX = 1000;
constexpr uint64_t WINDOW_BYTES = 2 << 20;
constexpr uint64_t RING_BYTES = 4 << 20;
constexpr uint64_t RING_SLOTS_MAX = 1024;

int64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Settings {
    std::string transport;
    bool processes = true;
    uint32_t size = 64;
    uint64_t samples = 100000;
    uint64_t roundTrips = 10000;
};

void fillHeader(uint8_t *message, uint64_t seq, uint32_t size)
{
    const int64_t stamp = nowNs();
    memcpy(message, &seq, 8);
    memcpy(message + 8, &stamp, 8);
    memcpy(message + 16, &size, 4);
}

uint64_t seqOf(const uint8_t *message)
{
    uint64_t seq;
    memcpy(&seq, message, 8);
    return seq;
}

/* ---- The channels ------------------------------------------------------------ */

/* One direction of messages of at most `bytes` octets. */
class Channel {
public:
    virtual ~Channel() = default;
    virtual bool send(const uint8_t *message, uint32_t bytes) = 0;
    /* Copies the next message into out (blocking); its length, 0 on failure. */
    virtual uint32_t receive(uint8_t *out, uint32_t capacity) = 0;
};

/* Two loopback sockets, the sending one connected to the receiving one. */
class UdpChannel final : public Channel {
public:
    bool open()
    {
        in_ = socket(AF_INET, SOCK_DGRAM, 0);
        out_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        const int buffer = SOCKET_BUFFER;
        return in_ >= 0 && out_ >= 0 && setsockopt(in_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) == 0 &&
               setsockopt(out_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer)) == 0 &&
               bind(in_, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(in_, (sockaddr *)&a, &length) == 0 &&
               connect(out_, (sockaddr *)&a, sizeof(a)) == 0;
    }
    ~UdpChannel() override
    {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
    }
    bool send(const uint8_t *message, uint32_t bytes) override
    {
        return ::send(out_, message, bytes, 0) == (ssize_t)bytes;
    }
    uint32_t receive(uint8_t *out, uint32_t capacity) override
    {
        const ssize_t n = recv(in_, out, capacity, 0);
        return n > 0 ? (uint32_t)n : 0;
    }

private:
    int in_ = -1;
    int out_ = -1;
};

long futex(std::atomic<uint32_t> *word, int op, uint32_t value)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, value, nullptr, nullptr, 0);
}

/* The shared part of a ring: counters, sleepers' flags, then the slots. */
struct RingHead {
    std::atomic<uint32_t> head; /* messages written */
    std::atomic<uint32_t> tail; /* messages read */
    std::atomic<uint32_t> readerSleeps;
    std::atomic<uint32_t> writerSleeps;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");

/* Returns once blocked() is false, sleeping on word (the other side's
 * counter) with flag set while it might sleep. */
void sleepWhile(std::atomic<uint32_t> *word, std::atomic<uint32_t> *flag, const std::function<bool()> &blocked)
{
    while (blocked()) {
        const uint32_t seen = word->load(std::memory_order_seq_cst);
        flag->store(1, std::memory_order_seq_cst);
        if (blocked()) (void)futex(word, FUTEX_WAIT, seen);
        flag->store(0, std::memory_order_relaxed);
    }
}

void wakeIfAsleep(std::atomic<uint32_t> *word, std::atomic<uint32_t> *flag)
{
    if (flag->load(std::memory_order_seq_cst) != 0) (void)futex(word, FUTEX_WAKE, 1);
}

class RingChannel final : public Channel {
public:
    bool open(uint32_t messageBytes)
    {
        slotBytes_ = (messageBytes + 4 + 7) & ~7u;
        slots_ = std::min<uint64_t>(RING_SLOTS_MAX, std::max<uint64_t>(2, RING_BYTES / slotBytes_));
        mapped_ = sizeof(RingHead) + slots_ * slotBytes_;
        void *p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        ring_ = new (p) RingHead{};
        return true;
    }
    ~RingChannel() override
    {
        if (ring_ != nullptr) munmap(ring_, mapped_);
    }
    bool send(const uint8_t *message, uint32_t bytes) override
    {
        const uint32_t head = ring_->head.load(std::memory_order_relaxed);
        sleepWhile(&ring_->tail, &ring_->writerSleeps,
                   [&] { return head - ring_->tail.load(std::memory_order_seq_cst) >= slots_; });
        uint8_t *into = slotAt(head);
        memcpy(into, &bytes, 4);
        memcpy(into + 4, message, bytes);
        ring_->head.store(head + 1, std::memory_order_seq_cst);
        wakeIfAsleep(&ring_->head, &ring_->readerSleeps);
        return true;
    }
    uint32_t receive(uint8_t *out, uint32_t capacity) override
    {
        const uint32_t tail = ring_->tail.load(std::memory_order_relaxed);
        sleepWhile(&ring_->head, &ring_->readerSleeps,
                   [&] { return ring_->head.load(std::memory_order_seq_cst) == tail; });
        const uint8_t *from = slotAt(tail);
        uint32_t bytes;
        memcpy(&bytes, from, 4);
        if (bytes > capacity) return 0;
        memcpy(out, from + 4, bytes);
        ring_->tail.store(tail + 1, std::memory_order_seq_cst);
        wakeIfAsleep(&ring_->tail, &ring_->writerSleeps);
        return bytes;
    }
    uint64_t slots() const { return slots_; }

private:
    uint8_t *slotAt(uint32_t index) const
    {
        return reinterpret_cast<uint8_t *>(ring_ + 1) + (uint64_t)(index % slots_) * slotBytes_;
    }
    RingHead *ring_ = nullptr;
    uint64_t mapped_ = 0;
    uint32_t slotBytes_ = 0;
    uint64_t slots_ = 0;
};

std::unique_ptr<Channel> openChannel(const Settings &s)
{
    if (s.transport == "udp") {
        auto c = std::make_unique<UdpChannel>();
        return c->open() ? std::move(c) : nullptr;
    }
    auto c = std::make_unique<RingChannel>();
    return c->open(HEADER + s.size) ? std::move(c) : nullptr;
}

/* ---- The runs ---------------------------------------------------------------- */

/* Runs `other` as the other end (a forked child, or a thread) beside
 * `mine`; true when both succeeded. */
bool runEnds(const Settings &s, const std::function<bool()> &mine, const std::function<bool()> &other)
{
    if (!s.processes) {
        bool otherOk = false;
        std::thread t([&] { otherOk = other(); });
        const bool ok = mine();
        t.join();
        return ok && otherOk;
    }
    fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const bool ok = other();
        fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    const bool ok = mine();
    int status = 0;
    waitpid(child, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* UDP's window: how many messages of `bytes` may be in flight. */
uint64_t udpWindow(uint32_t bytes)
{
    return std::max<uint64_t>(4, std::min<uint64_t>(WINDOW_MAX, WINDOW_BYTES / (bytes + 1024)));
}

bool throughput(const Settings &s)
{
    const uint32_t bytes = HEADER + s.size;
    std::unique_ptr<Channel> data = openChannel(s);
    UdpChannel credit; /* UDP only: the receiver's count back */
    if (data == nullptr || (s.transport == "udp" && !credit.open())) return false;
    const bool udp = s.transport == "udp";
    const uint64_t window = udp ? udpWindow(bytes) : 0;
    const uint64_t every = std::max<uint64_t>(1, window / 4);
    const auto send = [&]() -> bool {
        std::vector<uint8_t> message(bytes, 0x5A);
        uint64_t taken = 0;
        for (uint64_t seq = 0; seq < s.samples; ++seq) {
            while (udp && seq - taken >= window) {
                uint8_t back[8];
                if (credit.receive(back, sizeof(back)) != 8) return false;
                memcpy(&taken, back, 8);
            }
            fillHeader(message.data(), seq, s.size);
            if (!data->send(message.data(), bytes)) return false;
        }
        return true;
    };
    const auto receive = [&]() -> bool {
        std::vector<uint8_t> sample(bytes);
        int64_t first = 0, last = 0;
        for (uint64_t k = 0; k < s.samples; ++k) {
            if (data->receive(sample.data(), bytes) != bytes || seqOf(sample.data()) != k) {
                fprintf(stderr, "plain_perf: message %llu lost or out of order\n", (unsigned long long)k);
                return false;
            }
            last = nowNs();
            if (k == 0) first = last;
            const uint64_t count = k + 1;
            if (udp && count % every == 0 && !credit.send(reinterpret_cast<const uint8_t *>(&count), 8)) return false;
        }
        const double seconds = (double)(last - first) / 1e9;
        printf("throughput size=%u reliability=plain samples=%llu seconds=%.3f samples_per_s=%.0f mb_per_s=%.3f "
               "lost=0\n",
               s.size, (unsigned long long)s.samples, seconds, (double)(s.samples - 1) / seconds,
               (double)(s.samples - 1) * s.size / seconds / 1e6);
        fflush(stdout);
        return true;
    };
    return runEnds(s, receive, send);
}

bool roundTrips(const Settings &s)
{
    const uint32_t bytes = HEADER + s.size;
    std::unique_ptr<Channel> there = openChannel(s);
    std::unique_ptr<Channel> back = openChannel(s);
    if (there == nullptr || back == nullptr) return false;
    const uint64_t warmup = std::max<uint64_t>(100, s.roundTrips / 10);
    const uint64_t total = warmup + s.roundTrips;
    const auto ping = [&]() -> bool {
        std::vector<uint8_t> message(bytes, 0xA5), echo(bytes);
        std::vector<int64_t> rounds;
        rounds.reserve(s.roundTrips);
        for (uint64_t seq = 0; seq < total; ++seq) {
            const int64_t start = nowNs();
            fillHeader(message.data(), seq, s.size);
            if (!there->send(message.data(), bytes) || back->receive(echo.data(), bytes) != bytes ||
                seqOf(echo.data()) != seq) {
                return false;
            }
            if (seq >= warmup) rounds.push_back(nowNs() - start);
        }
        std::sort(rounds.begin(), rounds.end());
        printf("latency size=%u reliability=plain count=%zu median_us=%.1f p99_us=%.1f\n", s.size, rounds.size(),
               (double)rounds[rounds.size() / 2] / 1e3,
               (double)rounds[std::min(rounds.size() - 1, rounds.size() * 99 / 100)] / 1e3);
        fflush(stdout);
        return true;
    };
    const auto pong = [&]() -> bool {
        std::vector<uint8_t> message(bytes);
        for (uint64_t k = 0; k < total; ++k) {
            if (there->receive(message.data(), bytes) != bytes || !back->send(message.data(), bytes)) return false;
        }
        return true;
    };
    return runEnds(s, ping, pong);
}

bool number(const char *text, uint64_t low, uint64_t high, uint64_t *out)
{
    char *end = nullptr;
    const unsigned long long v = strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

bool parse(int argc, char **argv, Settings *s)
{
    std::string ends = "processes";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char *value = argv[i + 1];
        uint64_t v = 0;
        if (name == "--transport") {
            s->transport = value;
        } else if (name == "--ends") {
            ends = value;
        } else if (name == "--size" && number(value, 0, UDP_PAYLOAD_MAX, &v)) {
            s->size = (uint32_t)v;
        } else if (name == "--samples" && number(value, 2, UINT32_MAX, &v)) {
            s->samples = v;
        } else if (name == "--round-trips" && number(value, 1, UINT32_MAX, &v)) {
            s->roundTrips = v;
        } else {
            return false;
        }
    }
    s->processes = ends == "processes";
    return argc % 2 == 1 && (s->transport == "udp" || s->transport == "ring") && (s->processes || ends == "threads");
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    if (!parse(argc, argv, &s)) {
        fprintf(stderr, "usage: plain_perf --transport udp|ring --ends processes|threads --size BYTES "
                        "--samples N --round-trips N\n");
        return 2;
    }
    return throughput(s) && roundTrips(s) ? 0 : 1;
}
