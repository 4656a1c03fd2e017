/* Samples through the anonymous writer service's write path (the write
 * slot, the generator, the sender and the UDPv4 transport) to one and to
 * eight remote-reader destinations on loopback, each a plain receiving
 * socket, against a plain sendto loop that sends the very datagrams the
 * writer sent (captured by the writer run) to the same number of sockets,
 * in the same run. 64 B and 1 KiB samples.
 *
 * One receiver thread polls all the sockets and counts datagrams; the
 * sender keeps at most a window of datagrams in flight (LoopbackFlow.h), so
 * nothing is lost. Items are samples: one sample is one datagram per
 * destination. The plain rows need their writer row to have run first (the
 * registration order does that). */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "LoopbackFlow.h"
#include "WriterRig.h"
#include "commend/anonw/AnonWriterService.h"
#include "netio/common/LocatorInlineList.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using zeph::bench::Flow;
using zeph::bench::RECEIVE_BUFFER;
using zeph::bench::runSender;

constexpr uint32_t WRITER_OID = 0x00000102u;

/* The datagram the writer sent for a sample size: what the plain loop sends. */
std::mutex capturedMutex;
std::map<int64_t, std::string> capturedDatagram;

/* `count` loopback sockets and the thread that drains them: every datagram
 * counts once in flow.received; the first one is kept in `first`. */
class Receivers {
public:
    Receivers(int count, Flow &flow) : flow_(flow)
    {
        for (int i = 0; i < count; ++i) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(a);
            if (s < 0 || bind(s, (sockaddr *)&a, sizeof(a)) != 0 || getsockname(s, (sockaddr *)&a, &length) != 0) {
                ok_ = false;
            }
            fds_.push_back(pollfd{s, POLLIN, 0});
            addresses_.push_back(a);
        }
    }
    ~Receivers()
    {
        if (thread_.joinable()) thread_.join();
        for (const pollfd &p : fds_) {
            if (p.fd >= 0) close(p.fd);
        }
    }
    Receivers(const Receivers &) = delete;
    Receivers &operator=(const Receivers &) = delete;

    bool ok() const { return ok_; }
    const std::vector<sockaddr_in> &addresses() const { return addresses_; }

    void start()
    {
        thread_ = std::thread([this] {
            std::vector<char> buffer(RECEIVE_BUFFER);
            while (!flow_.stop.load(std::memory_order_relaxed)) {
                if (poll(fds_.data(), fds_.size(), 100) <= 0) continue;
                for (const pollfd &p : fds_) {
                    if (!(p.revents & POLLIN)) continue;
                    const ssize_t n = recv(p.fd, buffer.data(), buffer.size(), 0);
                    if (n > 1) {
                        if (first.empty()) first.assign(buffer.data(), (size_t)n);
                        flow_.received.fetch_add(1, std::memory_order_release);
                    }
                }
            }
        });
    }
    /* After runSender: the thread is stopped by the flow and joined. */
    void join()
    {
        if (thread_.joinable()) thread_.join();
    }

    std::string first;

private:
    Flow &flow_;
    std::vector<pollfd> fds_;
    std::vector<sockaddr_in> addresses_;
    std::thread thread_;
    bool ok_ = true;
};

/* The plain alternative: the writer's datagram by sendto to every socket. */
void BM_PlainSendtoLoop(benchmark::State &state)
{
    const int destinations = (int)state.range(1);
    std::string datagram;
    {
        std::lock_guard<std::mutex> lock(capturedMutex);
        datagram = capturedDatagram[state.range(0)];
    }
    if (datagram.empty()) {
        state.SkipWithError("run BM_AnonWriterWrite with the same size first");
        return;
    }
    Flow flow;
    Receivers receivers(destinations, flow);
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    if (!receivers.ok() || tx < 0) {
        state.SkipWithError("sockets");
        return;
    }
    receivers.start();
    const std::vector<sockaddr_in> &to = receivers.addresses();
    runSender(
        state, flow,
        [&] {
            for (const sockaddr_in &a : to) {
                if (sendto(tx, datagram.data(), datagram.size(), 0, (const sockaddr *)&a, sizeof(a)) !=
                    (ssize_t)datagram.size()) {
                    return false;
                }
            }
            return true;
        },
        [&] { sendto(tx, "x", 1, 0, (const sockaddr *)&to[0], sizeof(to[0])); }, (uint64_t)destinations);
    receivers.join();
    close(tx);
}

/* The anonymous writer with `destinations` remote readers, each on its own
 * loopback socket; every iteration writes one sample. */
void BM_AnonWriterWrite(benchmark::State &state)
{
    const int size = (int)state.range(0);
    const int destinations = (int)state.range(1);
    Flow flow;
    Receivers receivers(destinations, flow);
    if (!receivers.ok()) {
        state.SkipWithError("sockets");
        return;
    }
    zeph::bench::WriterRig rig;
    if (!rig.start()) {
        state.SkipWithError("rig");
        return;
    }
    VRAKWorker *worker = rig.worker;
    const COMMENDAnonWriterServiceTableProperty tables = COMMEND_ANON_WRITER_SERVICE_TABLE_PROPERTY_DEFAULT;
    COMMENDAnonWriterService *service =
        COMMENDAnonWriterService_new(rig.database, &rig.facade, &tables, rig.serviceEa, worker);
    COMMENDAnonWriterServiceWriterProperty property;
    COMMENDAnonWriterServiceWriterProperty_initialize(&property);
    property.broadcastPeriod = {0, 0}; // the write path alone: no periodic events
    const COMMENDWriterSampleListener listener{};
    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKFastBufferPool *nodes = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, "locator node", 0);
    bool ready =
        service != nullptr && nodes != nullptr &&
        service->parent.createWriter(&service->parent, &writer, WRITER_OID, &listener, nullptr, nullptr, nullptr,
                                     &property, nullptr, nullptr, nullptr, nullptr, nullptr, rig.writerEa, worker) == 1;
    for (int i = 0; ready && i < destinations; ++i) {
        VRAKInlineList list;
        VRAKInlineList_init(&list);
        ORXNetioLocator locator;
        ORXNetioLocator_initialize(&locator);
        locator.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
        locator.address[12] = 127;
        locator.address[15] = 1;
        locator.port = ntohs(receivers.addresses()[(size_t)i].sin_port);
        const MIGRtpsGuid readerGuid = {9, 9, 9 + (uint32_t)i, 0x000201C4u};
        const COMMENDAnonWriterServiceRemoteReaderLocators locators = {&list, 0};
        ready = ORXNetioLocatorInlineList_addNodeToBackEA(&list, nodes, &locator) != nullptr &&
                service->parent.assertRemoteReader(&service->parent, nullptr, nullptr, &writer, nullptr, &readerGuid,
                                                   nullptr, nullptr, nullptr, &locators, worker) == 1;
        ORXNetioLocatorInlineList_finalizeEA(&list, nodes);
    }
    if (!ready) {
        state.SkipWithError("writer");
        return;
    }
    receivers.start();
    std::vector<char> payload((size_t)size, 'p');
    MIGGeneratorSerializedData serialized[1]{};
    serialized[0].buffer = VRAKBuffer{size, payload.data()};
    COMMENDAnonWriterServiceSample sample{};
    const VRAKSequenceNumber sn{0, 1};
    MIGGeneratorSample_set(&sample.sample, &sn, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0x04, 0, 0,
                           &serialized[0].buffer, nullptr, nullptr, serialized);
    const sockaddr_in wakeTo = receivers.addresses()[0];
    runSender(
        state, flow,
        [&] {
            sample.sample.sn.low += 1;
            return service->parent.write(&service->parent, nullptr, &writer, nullptr, nullptr, &sample.sample, nullptr,
                                         nullptr, nullptr, worker) == 1;
        },
        [&] {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sendto(s, "x", 1, 0, (const sockaddr *)&wakeTo, sizeof(wakeTo));
            close(s);
        },
        (uint64_t)destinations);
    receivers.join();
    {
        std::lock_guard<std::mutex> lock(capturedMutex);
        if (!receivers.first.empty()) capturedDatagram[state.range(0)] = receivers.first;
    }
    COMMENDAnonWriterService_destroyWriter(&service->parent, WRITER_OID, worker);
    COMMENDAnonWriterService_shutdown(&service->parent, worker);
    rig.stopNetwork();
    COMMENDAnonWriterService_delete(&service->parent, worker);
    VRAKFastBufferPool_delete(nodes);
    rig.finish();
}

/* Each writer row before the plain row of the same size and count. */
void rows(benchmark::internal::Benchmark *b) { b->ArgNames({"size", "destinations"}); }

} // namespace

BENCHMARK(BM_AnonWriterWrite)
    ->Apply(rows)
    ->Args({64, 1})
    ->Args({64, 8})
    ->Args({1024, 1})
    ->Args({1024, 8})
    ->UseRealTime();
BENCHMARK(BM_PlainSendtoLoop)
    ->Apply(rows)
    ->Args({64, 1})
    ->Args({64, 8})
    ->Args({1024, 1})
    ->Args({1024, 8})
    ->UseRealTime();
