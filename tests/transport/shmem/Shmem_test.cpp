/* The shared-memory transport between real processes (fork): exchange,
 * writer before reader, port re-creation, reader crash and take-over,
 * writer crash or stall in the middle of a write, version mismatch,
 * reachability, and the checks on lengths given by callers and found in
 * shared memory. Ports are derived from the test process id so that tests
 * run in parallel. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "osapi/sharedMemory/SharedMemory.h"
#include "transport/TransportLogTest.h"
#include "transport/shmem/Shmem.h"
#include "transport/shmem/Shmem_impl.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each process id gets a block of 16 ports, so k must stay below 16: id 5 gives 0x10050 to
// 0x1005F. The id is cut to 14 bits, which keeps the highest port at 0x4FFFF, well under the
// 0x400000 that the key computation refuses. The allocation-failure test uses the same formula
// with k 12 and 13. Call it before a fork, because the child's own id would give other ports.
uint32_t testPort(uint32_t k) { return 0x10000u + ((uint32_t)getpid() & 0x3FFFu) * 16u + k; }

// The base configuration that tests vary. With polled set, a receive on an empty queue returns at
// once, which tests need when they expect nothing to arrive. Without it, the receive blocks until
// a message or an unblock.
ZEPH_Transport_Shmem_Property property(bool polled = false)
{
    ZEPH_Transport_Shmem_Property p;
    ZEPH_Transport_Shmem_Property_setDefault(&p);
    p.parent.message_size_max = 4096;
    p.receive_buffer_size = 64 * 1024;
    p.received_message_count_max = 16;
    if (polled) {
        p.parent.properties_bitmap |= ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED;
    }
    // Copies the 12 characters without a terminator. The reachability test compares addresses
    // against these same bytes.
    memcpy(p.host_address.network_ordered_value, "host-address", 12);
    return p;
}

/* A transport and its resources, destroyed in order. */
struct Endpoint {
    ZEPH_Transport_Plugin *plugin = nullptr;
    std::vector<ZEPH_Transport_RecvResource> recvs;
    std::vector<ZEPH_Transport_SendResource> sends;

    // The plugin stays null when the properties are refused, so tests that change them check it
    // before calling listen or target.
    explicit Endpoint(const ZEPH_Transport_Shmem_Property &p) : plugin(ZEPH_Transport_Shmem_newI(&p)) {}
    // Send and receive resources go first because destroying them still calls through the plugin.
    // With a null plugin both vectors are empty, as only successful creations are stored.
    ~Endpoint()
    {
        for (auto &s : sends) {
            plugin->destroy_sendresource_srEA(plugin, &s);
        }
        for (auto &r : recvs) {
            if (r != nullptr) {
                plugin->destroy_recvresource_rrEA(plugin, &r);
            }
        }
        if (plugin != nullptr) {
            plugin->delete_cEA(plugin, nullptr);
        }
    }
    // The result points into the vector, so a second listen on the same endpoint may move the
    // element and leave an earlier pointer dangling. A refused creation stores nothing and gives
    // null.
    ZEPH_Transport_RecvResource *listen(uint32_t port)
    {
        ZEPH_Transport_RecvResource r = nullptr;
        if (!plugin->create_recvresource_rrEA(plugin, &r, &port, nullptr, 0)) {
            return nullptr;
        }
        recvs.push_back(r);
        return &recvs.back();
    }
    // Succeeds even when nobody listens on the port yet. The returned pointer has the same limited
    // lifetime as the one from listen.
    ZEPH_Transport_SendResource *target(uint32_t port)
    {
        ZEPH_Transport_SendResource s = nullptr;
        ZEPH_Transport_Address a{};
        if (!plugin->create_sendresource_srEA(plugin, &s, &a, port, 0)) {
            return nullptr;
        }
        sends.push_back(s);
        return &sends.back();
    }
    int32_t send(ZEPH_Transport_SendResource *s, uint32_t port, const std::string &text)
    {
        /* Two buffers, so every message is gathered. */
        const size_t half = text.size() / 2;
        // An odd length puts the extra byte in the second piece: "bye" goes out as "b" and "ye".
        // The casts are needed because the buffer type holds a plain char pointer.
        VRAKBuffer b[2] = {{(int32_t)half, const_cast<char *>(text.data())},
                           {(int32_t)(text.size() - half), const_cast<char *>(text.data() + half)}};
        ZEPH_Transport_Address a{};
        return plugin->send(plugin, s, &a, port, 0, b, 2, nullptr);
    }
    /* One receive; the text of the message, or "" for none. */
    std::string receive(ZEPH_Transport_RecvResource *r)
    {
        ZEPH_Transport_Message m{};
        VRAKBuffer unused{0, nullptr};
        // A length below one counts as no message, because an unblocked receive reports success
        // with an empty buffer.
        if (plugin->receive_rEA(plugin, &m, &unused, r, nullptr) < 1 || m.buffer.length < 1) {
            return "";
        }
        // The text must be copied before the loan is returned, since the buffer may lie in the
        // queue's own memory, which a writer can then reuse.
        std::string text(m.buffer.pointer, (size_t)m.buffer.length);
        plugin->return_loan_rEA(plugin, r, &m, nullptr);
        return text;
    }
};

/* Waits for a child and returns its exit code (-signal when killed). */
int reap(pid_t pid)
{
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so only that error is
    // retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Blocks until the other process reports its step through the pipe. A failed assertion here leaves
// only this function, and the calling test runs on.
void waitByte(int fd)
{
    char c;
    ASSERT_EQ(read(fd, &c, 1), 1);
}

class ShmemTest : public transporttest::TransportLogTest {
protected:
    void SetUp() override
    {
        TransportLogTest::SetUp();
        // Both hooks are process-wide, so each test starts with the real behaviour. The write hook
        // is otherwise set only in forked children, while the mutex take is replaced in this
        // process and is therefore also reset in TearDown.
        zeph::transport::detail::setWriteHook(nullptr);
        zeph::transport::detail::setMutexTake(nullptr);
    }
    void TearDown() override
    {
        zeph::transport::detail::setMutexTake(nullptr);
        TransportLogTest::TearDown();
    }
};

/* A mutex take that fails its first g_takeFailures calls with
 * g_takeStatus, then takes the mutex for real. */
int g_takeCalls = 0;
int g_takeFailures = 0;
int32_t g_takeStatus = 0;

int32_t failingTake(struct ORXOsapiSharedMemorySemMutex *mutex, int32_t *status, int32_t kind)
{
    // The counter moves on the successful call as well. With two failures, calls 0 and 1 fail,
    // call 2 reaches the real mutex, and the count ends at 3.
    if (g_takeCalls++ < g_takeFailures) {
        if (status != nullptr) *status = g_takeStatus;
        return 0;
    }
    return ORXOsapiSharedMemorySemMutex_take(mutex, status, kind);
}

TEST_F(ShmemTest, ReceiveResourceRetriesTheMutexTakeOnlyWhileTheMutexDoesNotExist)
{
    // The expected takes and warnings show the retry rule. Two misses give a third, successful
    // take and two warnings; a mutex that never appears is given up after 20 takes, each with a
    // warning. The other two statuses end the creation on the first take without a warning.
    struct Case {
        int32_t status;
        int failures;
        bool created;
        int takes;
        int warnings;
    } cases[] = {
        {ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST, 2, true, 3, 2},
        {ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST, 100, false, 20, 20},
        {ORX_OSAPI_SHM_STATUS_OS_ERROR, 1, false, 1, 0},
        {ORX_OSAPI_SHM_STATUS_FAILURE, 1, false, 1, 0},
    };
    // The four cases share one port, so anything a failed creation left behind would also show up
    // in the case after it.
    const uint32_t port = testPort(14);
    for (const Case &c : cases) {
        // Two cases have the same status, so the failure count is traced too, to tell them apart.
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.failures);
        logtest::clearCaptured();
        g_takeCalls = 0;
        g_takeFailures = c.failures;
        g_takeStatus = c.status;
        zeph::transport::detail::setMutexTake(failingTake);
        int takes = 0;
        {
            Endpoint reader(property(true));
            EXPECT_EQ(c.created, reader.listen(port) != nullptr);
            // Read the count and put the real take back before the endpoint is destroyed, so that
            // its cleanup is neither counted nor made to fail.
            takes = g_takeCalls;
            zeph::transport::detail::setMutexTake(nullptr);
        }
        EXPECT_EQ(c.takes, takes);
        size_t warnings = 0;
        for (const auto &line : logtest::captured()) {
            warnings += line.line.find("take failed. Trying again...") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ((size_t)c.warnings, warnings);
        // The error is expected only when creation fails; a retry that succeeds in the end leaves
        // just its warnings.
        EXPECT_EQ(!c.created, logged("!take mutex"));
        /* Nothing left behind keeps the port from being created. */
        Endpoint again(property(true));
        EXPECT_NE(nullptr, again.listen(port));
    }
}

TEST_F(ShmemTest, KeysFollowThePortAndStayInTheirRange)
{
    const auto p = property();
    // Each kind has its own base to which the port is added, so one port yields three keys that do
    // not collide.
    EXPECT_EQ(ZEPH_Transport_Shmem_computeKey(&p, 7410, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT), 0x400000u + 7410);
    EXPECT_EQ(ZEPH_Transport_Shmem_computeKey(&p, 7410, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEMAPHORE), 0x800000u + 7410);
    EXPECT_EQ(ZEPH_Transport_Shmem_computeKey(&p, 7410, ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX), 0xB00000u + 7410);
    EXPECT_EQ(ZEPH_Transport_Shmem_computeKey(&p, 0, 0), ZEPH_TRANSPORT_SHMEM_KEY_INVALID);
    EXPECT_TRUE(logged("is invalid"));
    // Port 0x400000 would give segment key 0x800000, which is 8388608: one above the limit and
    // already the start of the semaphore range.
    EXPECT_EQ(ZEPH_Transport_Shmem_computeKey(&p, 0x400000, 0), ZEPH_TRANSPORT_SHMEM_KEY_INVALID);
    EXPECT_TRUE(logged("maximum allowed key (8388607)"));
    auto big = p;
    // Port 0x10000 times this factor is 2 to the power 32, which would wrap to 0 in 32 bits. It
    // must be refused, not mapped onto another port's key.
    big.mutexKeyFactor = 0x10000;
    EXPECT_EQ(ZEPH_Transport_Shmem_computeKey(&big, 0x10000, 2), ZEPH_TRANSPORT_SHMEM_KEY_INVALID);
    EXPECT_TRUE(logged("does not fit in a 32-bit integer"));
}

TEST_F(ShmemTest, CreationRefusesInconsistentProperties)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(ZEPH_Transport_Shmem_Property *);
        const char *log;
    };
    const Case cases[] = {
        {"buffer", [](ZEPH_Transport_Shmem_Property *p) { p->receive_buffer_size = 100; },
         "receive_buffer_size < message_size_max"},
        {"count", [](ZEPH_Transport_Shmem_Property *p) { p->received_message_count_max = 0; },
         "received_message_count_max < 1"},
        {"bits", [](ZEPH_Transport_Shmem_Property *p) { p->parent.address_bit_count = 32; },
         "address_bit_count is incorrect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Start from accepted properties each time, so the one changed value is the reason for the
        // refusal. A buffer of 100 bytes, for example, cannot hold one message of 4096.
        auto p = property();
        c.change(&p);
        EXPECT_EQ(ZEPH_Transport_Shmem_newI(&p), nullptr);
        EXPECT_TRUE(logged(c.log));
        EXPECT_TRUE(logged("Invalid transport properties."));
    }
    // Null properties are allowed and select the defaults, unlike inconsistent ones, which give a
    // null plugin.
    ZEPH_Transport_Plugin *defaults = ZEPH_Transport_Shmem_newI(nullptr);
    ASSERT_NE(defaults, nullptr);
    EXPECT_STREQ(defaults->get_class_name_cEA(defaults), "shmem");
    EXPECT_EQ(defaults->property->message_size_max, 65536);
    EXPECT_EQ(ZEPH_Transport_Shmem_is_valid(defaults), 1);
    defaults->delete_cEA(defaults, nullptr);
}

/* With UDP debugging every message also goes to the debugging address over
 * UDPv4 (here a socket of the test on loopback); the shared-memory message
 * is delivered as before. */
TEST_F(ShmemTest, UdpDebuggingMirrorsEveryMessage)
{
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    // The port is left at zero so that the system picks a free one. getsockname then reads it back
    // for the transport's properties.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    ASSERT_EQ(bind(udp, (sockaddr *)&local, sizeof(local)), 0);
    ASSERT_EQ(getsockname(udp, (sockaddr *)&local, &length), 0);
    // A missing mirror should fail the test, not hang it: after ten seconds recv returns -1, which
    // ends the loop below and trips the check on n.
    const timeval limit = {10, 0};
    setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    auto p = property();
    p.enable_udp_debugging = 1;
    memset(&p.udp_debugging_address, 0, sizeof(p.udp_debugging_address));
    // The transport address has 16 bytes, and an IPv4 address sits in the last four. It is copied
    // as it is because it is already in network order, while the port is converted to host order.
    memcpy(&p.udp_debugging_address.network_ordered_value[12], &local.sin_addr, 4);
    p.udp_debugging_port = ntohs(local.sin_port);
    {
        Endpoint e(p);
        ASSERT_NE(e.plugin, nullptr) << allText();
        EXPECT_EQ(e.plugin->property->gather_send_buffer_count_max, 16);
        const uint32_t port = testPort(7);
        auto *in = e.listen(port);
        auto *out = e.target(port);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        // The text is 17 bytes long, so the loop that skips 16-byte pings cannot swallow it. Keep
        // any new text at a length other than 16.
        ASSERT_EQ(e.send(out, port, "mirrored over udp"), 1);
        EXPECT_EQ(e.receive(in), "mirrored over udp");
    }
    char datagram[256];
    ssize_t n;
    /* The address-resolution ping of the send resource comes first. */
    while ((n = recv(udp, datagram, sizeof(datagram), 0)) == 16) {}
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(datagram, (size_t)n), "mirrored over udp");
    close(udp);
}

TEST_F(ShmemTest, TwoProcessesExchangeMessages)
{
    const uint32_t parentPort = testPort(0);
    const uint32_t childPort = testPort(1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Fork before the parent creates its endpoint, so that each process opens its own transport
    // and inherits none.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        /* Echo every message back, upper-cased, until "bye"; the endpoint
         * is destroyed before the child ends. */
        _exit([&] {
            // The endpoint lives inside the lambda, so its destructor runs when the lambda
            // returns. _exit itself would skip it, along with the test framework's own exit work.
            Endpoint e(property());
            auto *in = e.listen(childPort);
            auto *out = e.target(parentPort);
            // The ready byte is written only once the child listens, so the parent's first send
            // finds a reader. The exit codes 2 and 3 tell a failed setup from a failed answer.
            if (in == nullptr || out == nullptr || write(ready[1], "r", 1) != 1) {
                return 2;
            }
            for (;;) {
                std::string m = e.receive(in);
                if (m.empty()) {
                    continue;
                }
                // Compared before the text is changed to upper case, so the closing word is not
                // echoed and the parent need not read an answer.
                if (m == "bye") {
                    return 0;
                }
                for (char &c : m) {
                    c = (char)toupper((unsigned char)c);
                }
                if (!e.send(out, parentPort, m)) {
                    return 3;
                }
            }
        }());
    }
    Endpoint e(property());
    auto *in = e.listen(parentPort);
    ASSERT_NE(in, nullptr);
    waitByte(ready[0]);
    auto *out = e.target(childPort);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 200; ++i) {
        // The padding grows by 17 bytes a round and wraps once: 2992 at i = 176, then 9 at 177.
        // The longest text is 3003 bytes, under the limit of 4096.
        std::string text = "message " + std::to_string(i) + std::string((size_t)(i * 17 % 3000), 'x');
        ASSERT_EQ(e.send(out, childPort, text), 1);
        std::string upper = text;
        for (char &c : upper) {
            c = (char)toupper((unsigned char)c);
        }
        std::string back;
        // Repeats because a receive may come back without a message before the answer is there.
        while (back.empty()) {
            back = e.receive(in);
        }
        ASSERT_EQ(back, upper);
    }
    ASSERT_EQ(e.send(out, childPort, "bye"), 1);
    EXPECT_EQ(reap(child), 0);
}

TEST_F(ShmemTest, WriterBeforeReaderAndPortRecreation)
{
    const uint32_t port = testPort(2);
    Endpoint writer(property());
    auto *out = writer.target(port);
    ASSERT_NE(out, nullptr) << "a writer may exist before its reader";
    // With no port to attach to, the send reports 0 and the message is not kept for a later
    // reader.
    EXPECT_EQ(writer.send(out, port, "early"), 0);

    Endpoint reader(property(true));
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr);
    // The same send resource now attaches, so a writer need not be re-created when its reader
    // appears.
    ASSERT_EQ(writer.send(out, port, "first"), 1);
    EXPECT_EQ(reader.receive(in), "first");

    /* Destroy and re-create the port: the writer re-attaches on its next send. */
    reader.plugin->destroy_recvresource_rrEA(reader.plugin, in);
    EXPECT_EQ(writer.send(out, port, "lost"), 0);
    uint32_t again = port;
    // Created in the same vector slot, so the endpoint's destructor releases the new resource.
    ASSERT_TRUE(reader.plugin->create_recvresource_rrEA(reader.plugin, in, &again, nullptr, 0));
    ASSERT_EQ(writer.send(out, port, "second"), 1);
    EXPECT_EQ(reader.receive(in), "second");
    // Neither "early" nor "lost" may turn up late. The reader is polled, so this returns instead
    // of blocking.
    EXPECT_EQ(reader.receive(in), "");
}

TEST_F(ShmemTest, UnblockedReceiveReturnsAtOnceFromThenOn)
{
    Endpoint reader(property());
    auto *in = reader.listen(testPort(3));
    ASSERT_NE(in, nullptr);
    ZEPH_Transport_Message m{};
    // The start value -1 differs from the expected 1, so a receive that never reported a result
    // would be noticed.
    std::atomic<int32_t> result{-1};
    std::thread t([&] { result = reader.plugin->receive_rEA(reader.plugin, &m, nullptr, in, nullptr); });
    // The thread may or may not have entered the receive by now. Both orders work because the
    // unblocking stays in force, as the second receive below confirms.
    ASSERT_TRUE(reader.plugin->unblock_receive_rrEA(reader.plugin, in, nullptr));
    t.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(m.buffer.length, 0);
    // No further unblock is issued, so this call on a blocking reader would hang if the first one
    // had used the unblocking up.
    EXPECT_EQ(reader.plugin->receive_rEA(reader.plugin, &m, nullptr, in, nullptr), 1);
    EXPECT_EQ(m.buffer.length, 0);
}

TEST_F(ShmemTest, CrashedReaderIsTakenOverAndDrained)
{
    const uint32_t port = testPort(4);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Endpoint e(property());
        if (e.listen(port) == nullptr || write(ready[1], "r", 1) != 1) {
            _exit(2);
        }
        // Keeps the owner alive with its port open. SIGKILL then ends it without running the
        // endpoint's destructor, so the port stays behind with a dead owner.
        pause();
        _exit(0);
    }
    waitByte(ready[0]);
    Endpoint writer(property());
    auto *out = writer.target(port);
    ASSERT_NE(out, nullptr);
    // These go to the live child, which never reads them, so the queue holds two messages at the
    // moment of the crash.
    ASSERT_EQ(writer.send(out, port, "old one"), 1);
    ASSERT_EQ(writer.send(out, port, "old two"), 1);

    Endpoint reader(property(true));
    // Sending is open to other processes, but receiving has one owner. The refusal stores nothing
    // in the endpoint, which can try again after the crash.
    EXPECT_EQ(reader.listen(port), nullptr) << "a live owner keeps its port";
    EXPECT_TRUE(logged("in use"));

    kill(child, SIGKILL);
    EXPECT_EQ(reap(child), -SIGKILL);
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr) << "the port of a dead owner is taken over";
    EXPECT_EQ(reader.receive(in), "") << "what the dead owner left is drained";
    // The writer keeps the send resource it had before the crash, so the take-over must leave
    // existing writers able to deliver.
    ASSERT_EQ(writer.send(out, port, "new"), 1);
    EXPECT_EQ(reader.receive(in), "new");
}

/* Receives on a thread while the parent keeps sending "tick" messages (each
 * send wakes the receiver), until `want` ticks arrived; returns everything
 * received. */
std::vector<std::string> receiveWhileTicking(Endpoint &reader, ZEPH_Transport_RecvResource *in, Endpoint &writer,
                                             ZEPH_Transport_SendResource *out, uint32_t port, size_t want)
{
    // Only the receiver thread touches this vector until the join, so it needs no lock. The
    // counters are atomic because both threads use them.
    std::vector<std::string> got;
    std::atomic<size_t> ticks{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop.load()) {
            std::string m = reader.receive(in);
            if (!m.empty()) {
                got.push_back(m);
                if (m == "tick") {
                    ++ticks;
                }
            }
        }
    });
    // Stops the sending if the ticks do not arrive. The caller then gets a shorter list and must
    // check its size.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (ticks.load() < want && Clock::now() < deadline) {
        // The result is ignored on purpose: a full queue refuses a tick, and the next round sends
        // another.
        writer.send(out, port, "tick");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    // Setting stop is not enough, since the receiver may be blocked in a receive. The resource
    // stays unblocked afterwards, so a later run on it polls instead of waiting.
    reader.plugin->unblock_receive_rrEA(reader.plugin, in, nullptr);
    receiver.join();
    return got;
}

// The write hook takes no arguments, so the child passes it the pipe through this variable.
int g_hookPipe = -1;

// Runs inside the child's send, after the slot is reserved and before it is committed. The byte
// tells the parent that the write is open; the process then waits there to be killed.
void signalThenHang()
{
    if (write(g_hookPipe, "w", 1) != 1) {
        _exit(4);
    }
    pause();
}

// Like signalThenHang, but SIGCONT lets raise return, so the interrupted send goes on to its
// commit step.
void signalThenStop()
{
    if (write(g_hookPipe, "w", 1) != 1) {
        _exit(4);
    }
    raise(SIGSTOP);
}

TEST_F(ShmemTest, WriterKilledMidWriteLosesOnlyItsMessage)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0; /* log lines from two threads */
    const uint32_t port = testPort(5);
    Endpoint reader(property());
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr);
    Endpoint writer(property());
    auto *out = writer.target(port);
    ASSERT_EQ(writer.send(out, port, "before"), 1);

    int hooked[2];
    ASSERT_EQ(pipe(hooked), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_hookPipe = hooked[1];
        zeph::transport::detail::setWriteHook(signalThenHang);
        Endpoint e(property());
        auto *s = e.target(port);
        // Reaching this exit at all would mean the hook did not hold the send; the parent expects
        // death by signal instead.
        _exit(s != nullptr && e.send(s, port, "half-written") ? 0 : 5);
    }
    waitByte(hooked[0]);
    // Committed behind the open write, so the receiver can reach it only by getting past the dead
    // writer's slot.
    ASSERT_EQ(writer.send(out, port, "after"), 1);
    kill(child, SIGKILL);
    EXPECT_EQ(reap(child), -SIGKILL);

    // Taken in the parent, whose reader does the discarding, so the difference counts exactly the
    // one stuck write.
    const auto before = zeph::transport::detail::counters();
    const auto got = receiveWhileTicking(reader, in, writer, out, port, 3);
    // Five is "before", "after" and the three ticks asked for.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0], "before");
    EXPECT_EQ(got[1], "after");
    for (const auto &m : got) {
        EXPECT_NE(m, "half-written");
    }
    EXPECT_EQ(zeph::transport::detail::counters().discardedStuck, before.discardedStuck + 1);
}

TEST_F(ShmemTest, StalledWriterDropsItsDiscardedMessageInsteadOfCommitting)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    const uint32_t port = testPort(6);
    auto p = property();
    // A short limit makes the receiver give up on the stopped writer soon. Reader and writers
    // share the setting.
    p.maxAllowedWriterDurationMillisec = 50;
    Endpoint reader(p);
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr);
    Endpoint writer(p);
    auto *out = writer.target(port);
    ASSERT_NE(out, nullptr);

    int hooked[2];
    int result[2];
    ASSERT_EQ(pipe(hooked), 0);
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        /* A group of its own: stopped in an orphaned group, the child
         * would be sent SIGHUP by the kernel when a member exits. */
        (void)setpgid(0, 0);
        g_hookPipe = hooked[1];
        zeph::transport::detail::setWriteHook(signalThenStop);
        Endpoint e(p);
        auto *s = e.target(port);
        const int32_t sent = s != nullptr ? e.send(s, port, "stale") : -1;
        // The child reports 'd' only if its send returned 0 and it counted one dropped message. A
        // committed write or a missing send resource gives 'c'.
        const char verdict = sent == 0 && zeph::transport::detail::counters().droppedByWriter == 1 ? 'd' : 'c';
        _exit(write(result[1], &verdict, 1) == 1 ? 0 : 6);
    }
    waitByte(hooked[0]);
    /* The child is stopped between reservation and commit; the receiver
     * discards its write after the allowed duration, and the queue moves on
     * (more than a ring's worth of messages, so its slot is reused). */
    const auto got = receiveWhileTicking(reader, in, writer, out, port, 40);
    EXPECT_GE(got.size(), 40u);
    // Resume the child only now: with room for 16 messages, 40 received ticks mean its old slot
    // has been used again, so a late commit would damage another message.
    kill(child, SIGCONT);
    char verdict = 0;
    ASSERT_EQ(read(result[0], &verdict, 1), 1);
    EXPECT_EQ(verdict, 'd') << "the resumed writer must not commit a discarded write";
    EXPECT_EQ(reap(child), 0);
    // Run again after the child has ended, to see that the resumed writer left neither its text
    // nor a broken message in the queue.
    const auto later = receiveWhileTicking(reader, in, writer, out, port, 3);
    for (const auto &m : later) {
        EXPECT_EQ(m, "tick");
    }
}

TEST_F(ShmemTest, VersionMismatchIsRefused)
{
    const uint32_t port = testPort(7);
    auto old = property(true);
    // The reader lays out its port as version 1 while the writer keeps the default 2, so the
    // mismatch is between the port and the process that attaches.
    old.shmem_major_version = 1;
    Endpoint reader(old);
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr);
    Endpoint writer(property());
    auto *out = writer.target(port);
    // Creating the send resource still succeeds; the version is refused when a message is sent.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(writer.send(out, port, "v2"), 0);
    EXPECT_TRUE(logged("incompatible shared memory protocol detected"));
    EXPECT_TRUE(logged("Current version 2.0 not compatible with 1.0"));
    EXPECT_EQ(reader.receive(in), "");
}

TEST_F(ShmemTest, ReachabilityAnswersServedAndSameHost)
{
    const uint32_t port = testPort(8);
    Endpoint reader(property(true));
    ZEPH_Transport_Address here{};
    memcpy(here.network_ordered_value, "host-address", 12);
    ZEPH_Transport_Address elsewhere{};
    memcpy(elsewhere.network_ordered_value, "other-host!!", 12);
    // Neither answer can be -1, so an output left unwritten would fail the checks.
    int32_t served = -1;
    int32_t sameHost = -1;
    ZEPH_Transport_Shmem_check_locator_reachability(reader.plugin, &served, &sameHost, &here, port);
    // Without a listener both answers are 0, even though the host address matches.
    EXPECT_EQ(served, 0);
    EXPECT_EQ(sameHost, 0);
    ASSERT_NE(reader.listen(port), nullptr);
    ZEPH_Transport_Shmem_check_locator_reachability(reader.plugin, &served, &sameHost, &here, port);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(sameHost, 1);
    // The two answers are separate: served follows the port alone, while sameHost also needs the
    // address to match.
    ZEPH_Transport_Shmem_check_locator_reachability(reader.plugin, &served, &sameHost, &elsewhere, port);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(sameHost, 0);
    // Both outputs are optional, and null for either must be accepted.
    ZEPH_Transport_Shmem_check_locator_reachability(reader.plugin, nullptr, nullptr, &here, port);

    auto guid = property(true);
    guid.compatibility_mode = ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_GUID_PREFIX;
    // In this mode the address is matched against the prefix, most significant byte first:
    // 0x01020304 corresponds to the bytes 1, 2, 3, 4 set below.
    guid.parent.participant_guid_prefix[0] = 0x01020304;
    Endpoint other(guid);
    ZEPH_Transport_Address prefixed{};
    prefixed.network_ordered_value[0] = 1;
    prefixed.network_ordered_value[1] = 2;
    prefixed.network_ordered_value[2] = 3;
    prefixed.network_ordered_value[3] = 4;
    // This plugin does not listen itself. The port belongs to the other endpoint, so the answer
    // comes from shared state and not from the plugin's own resources.
    ZEPH_Transport_Shmem_check_locator_reachability(other.plugin, &served, &sameHost, &prefixed, port);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(sameHost, 1);

    int32_t overflow = 0;
    int32_t count = 0;
    ZEPH_Transport_Interface interfaces[2];
    EXPECT_TRUE(reader.plugin->get_receive_interfaces_cEA(reader.plugin, &overflow, &count, interfaces, 2));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(interfaces[0].transport_classid, ZEPH_TRANSPORT_CLASSID_SHMEM);
    EXPECT_EQ(memcmp(interfaces[0].address.network_ordered_value, "host-address", 12), 0);
    overflow = 0;
    // An array with no room is not an error: the call still succeeds and reports the lack of space
    // through overflow.
    EXPECT_TRUE(reader.plugin->get_receive_interfaces_cEA(reader.plugin, &overflow, &count, interfaces, 0));
    EXPECT_EQ(overflow, 1);
}

TEST_F(ShmemTest, SendRefusesLengthsOutsideTheMessageLimit)
{
    const uint32_t port = testPort(9);
    Endpoint reader(property(true));
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr);
    Endpoint writer(property());
    auto *out = writer.target(port);
    // One byte stands behind all the buffers, whatever length they claim, so a refusal has to come
    // before anything is copied.
    char byte = 'x';
    ZEPH_Transport_Address a{};
    struct Case {
        const char *name;
        std::vector<VRAKBuffer> buffers;
    };
    // The first sum is 2 to the power 32 plus 2, which wraps to 2. The negative case adds up to a
    // harmless-looking 1, so each length must be checked as well as the total; 4097 is one byte
    // over the limit.
    const Case cases[] = {
        /* Two lengths whose 32-bit sum wraps to a small value. */
        {"wrapping sum", {{0x7FFFFFFF, &byte}, {0x7FFFFFFF, &byte}, {4, &byte}}},
        {"above the limit", {{4096, &byte}, {1, &byte}}},
        {"empty", {{0, &byte}}},
        {"negative", {{-1, &byte}, {2, &byte}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            writer.plugin->send(writer.plugin, out, &a, port, 0, c.buffers.data(), (int32_t)c.buffers.size(), nullptr),
            0);
    }
    EXPECT_EQ(reader.receive(in), "") << "nothing refused reaches the queue";
    // Exactly the limit is still accepted, which fixes the boundary from the other side and shows
    // that the refusals left the queue usable.
    std::string full(4096, 'y');
    EXPECT_EQ(writer.send(out, port, full), 1);
    EXPECT_EQ(reader.receive(in), full);
}

/* Queues too small to take an answer while the received message is on
 * loan (the smallest the property check accepts among them): a receive
 * thread answers a HEARTBEAT or a NACK sent over its own port (one
 * participant) while it holds what it received, and the answer must get in;
 * what it holds stays intact and the answer is the next message received. */
struct TightQueue {
    const char *name;
    int32_t count;
    int32_t messageSizeMax;
    // Becomes receive_buffer_size, and may not be smaller than messageSizeMax or the transport
    // refuses the properties.
    int32_t bytes;
};

// The test framework finds this by its name and argument type, and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const TightQueue &q, std::ostream *os) { *os << q.name; }

class ShmemTightQueueTest : public ShmemTest, public ::testing::WithParamInterface<TightQueue> {};

TEST_P(ShmemTightQueueTest, AnswerSentWhileHoldingTheReceivedMessageGetsIn)
{
    const uint32_t port = testPort(11);
    auto p = property(true);
    p.received_message_count_max = GetParam().count;
    p.parent.message_size_max = GetParam().messageSizeMax;
    p.receive_buffer_size = GetParam().bytes;
    // One endpoint both listens and sends on the port, so an answer that waited for room would
    // block the very thread that has to free it.
    Endpoint self(p);
    ASSERT_NE(self.plugin, nullptr) << allText();
    auto *in = self.listen(port);
    ASSERT_NE(in, nullptr) << allText();
    auto *out = self.target(port);
    ASSERT_NE(out, nullptr) << allText();

    // The largest message allowed, so the queue has no spare room left while it is held.
    const std::string heartbeat((size_t)GetParam().messageSizeMax, 'h');
    ASSERT_EQ(self.send(out, port, heartbeat), 1) << allText();
    ZEPH_Transport_Message m{};
    VRAKBuffer unused{0, nullptr};
    // Called directly because Endpoint::receive returns the loan at once, and this test must keep
    // it while the answer is sent.
    ASSERT_EQ(self.plugin->receive_rEA(self.plugin, &m, &unused, in, nullptr), 1);
    ASSERT_EQ(m.buffer.length, (int32_t)heartbeat.size());
    const std::string answer((size_t)GetParam().messageSizeMax, 'a');
    EXPECT_EQ(self.send(out, port, answer), 1) << allText();
    // The answer has the same length but other characters, so any shared byte would show up here.
    EXPECT_EQ(std::string(m.buffer.pointer, (size_t)m.buffer.length), heartbeat) << "the held message was overwritten";
    self.plugin->return_loan_rEA(self.plugin, in, &m, nullptr);
    EXPECT_EQ(m.loan_handle, ZEPH_TRANSPORT_MESSAGE_LOAN_NONE);
    EXPECT_EQ(self.receive(in), answer);
    /* Emptied again; one largest message fills each of these queues. */
    ASSERT_EQ(self.send(out, port, answer), 1);
    // The extra room exists only for a message on loan. With 400 bytes, for example, one waiting
    // message of 256 leaves too little for a second.
    EXPECT_EQ(self.send(out, port, answer), 0);
    EXPECT_EQ(self.receive(in), answer);
}

// The first case is limited by its count, the second also by a buffer of exactly one message, and
// the third by bytes alone, as its count would allow two.
INSTANTIATE_TEST_SUITE_P(Sizes, ShmemTightQueueTest,
                         ::testing::Values(TightQueue{"OneMessage", 1, 4096, 64 * 1024},
                                           TightQueue{"OneMessageExactBytes", 1, 256, 256},
                                           TightQueue{"TwoMessagesBytesForOne", 2, 256, 400}),
                         [](const ::testing::TestParamInfo<TightQueue> &caseInfo) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(caseInfo.param.name);
                         });

TEST_F(ShmemTest, ReceiverNeverHandsUpAHostileDescriptor)
{
    const uint32_t port = testPort(10);
    const auto p = property(true);
    Endpoint reader(p);
    auto *in = reader.listen(port);
    ASSERT_NE(in, nullptr);
    Endpoint writer(p);
    auto *out = writer.target(port);
    ASSERT_EQ(writer.send(out, port, "genuine"), 1);

    /* Another process of the same user rewrites the committed length. */
    ORXOsapiSharedMemorySegment segment{};
    // A second mapping of the same segment, so what is written here is what the reader sees in its
    // own.
    ASSERT_TRUE(ORXOsapiSharedMemorySegment_attach(
        &segment, nullptr, ZEPH_Transport_Shmem_computeKey(&p, port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT)));
    char *queueMemory = static_cast<char *>(segment.userArea) + ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE;
    int32_t *firstDescriptor = reinterpret_cast<int32_t *>(queueMemory + VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET);
    // "genuine" has 7 characters, which confirms that the pointer is on the committed length
    // before it is overwritten.
    ASSERT_EQ(*firstDescriptor, 7);
    // The first value is close to the 32-bit maximum, where adding to it could overflow; 4097 is
    // one above the message limit, and the last is larger than the whole 64 KiB buffer.
    for (const int32_t hostile : {0x7FFFFFF0, 4097, 1 << 20}) {
        *firstDescriptor = hostile;
        EXPECT_EQ(reader.receive(in), "") << hostile;
    }
    ORXOsapiSharedMemorySegment_detach(&segment);
}

} // namespace
