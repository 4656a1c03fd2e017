/* Datagrams from one sender thread to one receiver thread on loopback:
 * through the UDPv4 transport (send resource and send slot, receive
 * resource and receive slot) against a plain sendmsg/recvmsg loop on two
 * sockets (the sending one connected), 64 B and 1 KiB, in the same run; and through the network I/O
 * layer above the same transport (sender destination and send, receiver
 * entry port, bound receive thread with receiveFast and returnLoan); and
 * samples written through the best-effort writer service to one remote
 * reader's loopback locator, read by a plain socket; and samples from a
 * best-effort writer to a best-effort reader in another process (each a
 * whole participant on the active facade), 64 B, 1 KiB and 64 KiB, against
 * the plain loop with 64 B, 1 KiB and the largest datagram (65,507 B).
 * The plain loop runs twice: sender and receiver as two threads of one
 * process (BM_PlainSocketLoop), and as two processes
 * (BM_PlainSocketLoopProcess), the like-for-like baseline of the
 * two-process writer and reader.
 *
 * The sender keeps at most a window of messages in flight (the receiver
 * counts what it took), so neither side overruns the socket buffer and no
 * datagram is lost; every variant of one size uses the same window (64,
 * fewer for messages over 2 KiB: windowFor). Items are messages. */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/mman.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "LoopbackFlow.h"
#include "ProcessFlow.h"
#include "WriterRig.h"
#include "clock/Clock.h"
#include "commend/BeParticipant.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/SendPort.h"
#include "commend/facade/WriterServiceProperty.h"
#include "mig/generator/Generator.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "xcdr/stream/Stream.h"
#include "netio/configurator/Configurator.h"
#include "netio/receiver/Receiver.h"
#include "netio/sender/Sender.h"
#include "transport/common/Address.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/WriterHistoryTypes.h"
#include "support/PeerProcess.h"

namespace {

using zeph::bench::Flow;
using zeph::bench::medianOf;
using zeph::bench::runSender;
using zeph::bench::RECEIVE_BUFFER;
using zeph::bench::newUdpv4;
using zeph::bench::stopTransportNetwork;
using zeph::bench::freeLoopbackPort;
using zeph::bench::mapShared;
using zeph::bench::SharedFile;
using zeph::bench::ProcessFlow;
using zeph::bench::countDelivered;
using zeph::bench::countLost;
using zeph::bench::commitNothing;

/* The plain loop's receiver: a blocking recvmsg (with the sender's address,
 * as a transport takes it) on rx, each datagram over 1 octet counted, until
 * the flow stops (the sender's 1-octet datagram wakes it) or, when a
 * receive fails (a timeout), alive() is false. */
void plainReceive(int rx, Flow &flow, const std::function<bool()> &alive)
{
    std::vector<char> buffer(RECEIVE_BUFFER);
    sockaddr_in from{};
    iovec iov = {buffer.data(), buffer.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    while (!flow.stop.load(std::memory_order_relaxed)) {
        m.msg_name = &from;
        m.msg_namelen = sizeof(from);
        const ssize_t n = recvmsg(rx, &m, 0);
        if (n > 1) {
            flow.received.fetch_add(1, std::memory_order_release);
        } else if (n < 0 && !alive()) {
            return;
        }
    }
}

/* The plain loop's sender: one sendmsg of one piece on tx, connected to the
 * receiver, per message; a 1-octet datagram wakes the receiver at the end. */
void plainSend(benchmark::State &state, int tx, Flow &flow)
{
    std::vector<char> payload((size_t)state.range(0), 'p');
    iovec iov = {payload.data(), payload.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    runSender(
        state, flow, [&] { return sendmsg(tx, &m, 0) == (ssize_t)payload.size(); }, [&] { send(tx, "x", 1, 0); });
}

/* The plain loop sends on a socket connected to the receiver, without an
 * address per datagram: the cheapest plain send, as the transport's own
 * sends to a destination it keeps sending to are connected too. Sender and
 * receiver are two threads of one process. */
void BM_PlainSocketLoop(benchmark::State &state)
{
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(to);
    if (rx < 0 || tx < 0 || bind(rx, (sockaddr *)&to, sizeof(to)) != 0 ||
        getsockname(rx, (sockaddr *)&to, &length) != 0 || connect(tx, (sockaddr *)&to, sizeof(to)) != 0) {
        state.SkipWithError("sockets");
        return;
    }
    Flow flow;
    std::thread receiver([&] { plainReceive(rx, flow, [] { return true; }); });
    plainSend(state, tx, flow);
    receiver.join();
    close(rx);
    close(tx);
}

void BM_Udpv4Transport(benchmark::State &state)
{
    const int size = (int)state.range(0);
    ZEPH_Transport_Plugin *p = newUdpv4();
    ZEPH_Transport_RecvResource r = nullptr;
    ZEPH_Transport_SendResource s = nullptr;
    uint32_t port = 0;
    ZEPH_Transport_Address to{};
    ZEPH_Transport_Address_from_string(&to, "127.0.0.1");
    if (p == nullptr || !ZEPH_Transport_Plugin_createRecvResource(p, &r, &port, nullptr, 0) ||
        !ZEPH_Transport_Plugin_createSendResource(p, &s, &to, port, 0)) {
        state.SkipWithError("transport");
        return;
    }
    Flow flow;
    std::thread receiver([&] {
        std::vector<char> storage(RECEIVE_BUFFER);
        const VRAKBuffer buffer = {RECEIVE_BUFFER, storage.data()};
        ZEPH_Transport_Message m{};
        while (!flow.stop.load(std::memory_order_relaxed)) {
            if (ZEPH_Transport_Plugin_receive(p, &m, &buffer, &r, nullptr) == 1 && m.buffer.length > 0) {
                flow.received.fetch_add(1, std::memory_order_release);
            }
        }
    });
    std::vector<char> payload((size_t)size, 'p');
    const VRAKBuffer b = {size, payload.data()};
    runSender(
        state, flow, [&] { return ZEPH_Transport_Plugin_send(p, &s, &to, port, 0, &b, 1, nullptr) == 1; },
        [&] { ZEPH_Transport_Plugin_unblockReceive(p, &r, nullptr); });
    receiver.join();
    ZEPH_Transport_Plugin_destroySendResource(p, &s);
    ZEPH_Transport_Plugin_destroyRecvResource(p, &r);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

/* The same transport driven as a participant drives it: the destination
 * added to a sender and each message sent with ORXNetioSender_send; the
 * entry port added to a receiver whose bound receive thread takes each
 * message with ORXNetioReceiver_receiveFast and gives it back with
 * ORXNetioReceiver_returnLoan. Removing the entry port ends the thread. */
void BM_NetioSenderReceiver(benchmark::State &state)
{
    const int size = (int)state.range(0);
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(1024);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "bench sender");
    VRAKWorker *receiveWorker = VRAKWorkerFactory_createWorker(factory, "bench receiver");
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
    VRAKDatabase *database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
    VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "netio", worker);
    ORXNetioConfigurator *configurator = ORXNetioConfigurator_new(nullptr, database, tableEa, nullptr, worker);
    ZEPH_Transport_Plugin *p = newUdpv4();
    VRAKWeakReference pluginWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (configurator == nullptr || p == nullptr ||
        !ORXNetioConfigurator_installTransportPlugin(configurator, &pluginWR, p, "udpv4", nullptr, worker) ||
        !ORXNetioConfigurator_addDefaultRoutes(configurator, worker)) {
        state.SkipWithError("configurator");
        return;
    }
    ORXNetioSender *sender = ORXNetioSender_new(nullptr, database, nullptr, configurator, nullptr, worker);
    ORXNetioReceiver *receiver =
        ORXNetioReceiver_new(nullptr, database, nullptr, configurator, nullptr, nullptr, worker);
    ORXNetioLocatorInfo info{};
    ORXNetioLocator_initialize(&info.locator);
    info.locator.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    info.locator.address[12] = 127;
    info.locator.address[15] = 1;
    info.locator.port = freeLoopbackPort();
    VRAKWeakReference entryport = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (sender == nullptr || receiver == nullptr ||
        !ORXNetioReceiver_addEntryport(receiver, &entryport, &resource, &info, worker) ||
        !ORXNetioReceiver_bindResource(receiver, &resource, receiveWorker, worker) ||
        !ORXNetioSender_addDestination(sender, nullptr, nullptr, nullptr, 0, &destination, nullptr, &info, 1, worker)) {
        state.SkipWithError("sender or receiver");
        return;
    }
    Flow flow;
    std::thread receiveThread([&] {
        std::vector<char> storage(RECEIVE_BUFFER);
        const VRAKBuffer buffer = {RECEIVE_BUFFER, storage.data()};
        ORXNetioReceivedMessage m{};
        VRAKWeakReference wr = resource;
        for (;;) {
            const int32_t n = ORXNetioReceiver_receiveFast(receiver, &m, &wr, &buffer, receiveWorker);
            if (n == ORX_NETIO_RECEIVER_RECEIVED) {
                flow.received.fetch_add(1, std::memory_order_release);
                ORXNetioReceiver_returnLoan(receiver, &wr, &m, receiveWorker);
            } else if (n != ORX_NETIO_RECEIVER_NOTHING) {
                break;
            }
        }
        ORXNetioReceiver_returnLoanAndDisownResource(receiver, &wr, nullptr, receiveWorker);
    });
    std::vector<char> payload((size_t)size, 'p');
    const VRAKBuffer b = {size, payload.data()};
    runSender(
        state, flow,
        [&] { return ORXNetioSender_send(sender, nullptr, &destination, 1, &b, 1, 0, nullptr, worker) == 1; },
        [&] { ORXNetioReceiver_removeEntryport(receiver, &entryport, worker); });
    receiveThread.join();
    ORXNetioSender_removeDestination(sender, nullptr, &destination, worker);
    ORXNetioReceiver_preShutdownWakeup(receiver, worker);
    ORXNetioReceiver_shutdown(receiver, worker);
    stopTransportNetwork(sender, configurator, &pluginWR, database, worker);
    ORXNetioReceiver_delete(receiver, worker);
    ORXNetioSender_delete(sender, worker);
    ORXNetioConfigurator_delete(configurator, worker);
    ZEPH_Transport_Plugin_delete(p, nullptr);
    VRAKDatabase_destroyExclusiveArea(database, tableEa);
    int32_t finished = 0;
    VRAKDatabase_cleanup(database, &finished, worker);
    VRAKDatabase_delete(database, worker);
    VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
    VRAKWorkerFactory_delete(factory);
}


/* One best-effort writer service with one writer (0x102) and one remote
 * reader on a loopback UDPv4 locator whose plain receiving socket runs on
 * another thread: what a sender of the writer's samples is timed against.
 * makeSend gets the rig, the service, the writer's weak reference and the
 * payload and gives the timed send of one sample. */
using BeWriterSend = std::function<bool()>;
using MakeBeWriterSend = std::function<BeWriterSend(zeph::bench::WriterRig &, COMMENDBeWriterService *,
                                                    const VRAKWeakReference &, std::vector<char> &)>;

void beWriterToSocket(benchmark::State &state, const MakeBeWriterSend &makeSend,
                      const std::function<void()> &finishSender = {})
{
    const int size = (int)state.range(0);
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(bound);
    if (rx < 0 || bind(rx, (sockaddr *)&bound, sizeof(bound)) != 0 ||
        getsockname(rx, (sockaddr *)&bound, &length) != 0) {
        state.SkipWithError("socket");
        return;
    }
    zeph::bench::WriterRig rig;
    if (!rig.start()) {
        state.SkipWithError("rig");
        return;
    }
    VRAKWorker *worker = rig.worker;
    COMMENDBeWriterService *service =
        COMMENDBeWriterService_new(rig.database, &rig.facade, nullptr, rig.serviceEa, worker);
    COMMENDTransportEncapsulationInfo transport{rig.plugin, 1, {1}};
    ORXEncapsulationInfo encapsulation{1, 0, 0, 0};
    COMMENDSrWriterServiceWriterProperty property;
    COMMENDSrWriterServiceWriterProperty_setDefault(&property);
    property.encapsulationInfoCount = 1;
    property.encapsulationInfos = &encapsulation;
    property.transportEncapsulationCount = 1;
    property.transportEncapsulations = &transport;
    property.fragmentationEnabled = 1;
    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    const COMMENDWriterSampleListener listener{};
    VRAKFastBufferPool *nodes = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, "locator node", 0);
    COMMENDBeWriterServiceRemoteReaderProperty reader{};
    VRAKInlineList_init(&reader.unicastLocators);
    VRAKInlineList_init(&reader.multicastLocators);
    VRAKInlineList_init(&reader.preferredLocators);
    reader.filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    locator.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    locator.address[12] = 127;
    locator.address[15] = 1;
    locator.port = ntohs(bound.sin_port);
    const MIGRtpsGuid readerGuid = {9, 9, 9, 0x107};
    if (service == nullptr || nodes == nullptr ||
        !service->parent.createWriter(&service->parent, &writer, 0x102, &listener, nullptr, nullptr, nullptr, &property,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, rig.writerEa, worker) ||
        ORXNetioLocatorInlineList_addNodeToBackEA(&reader.unicastLocators, nodes, &locator) == nullptr ||
        !service->parent.assertRemoteReader(&service->parent, nullptr, nullptr, &writer, nullptr, &readerGuid, nullptr,
                                            nullptr, nullptr, &reader, worker)) {
        state.SkipWithError("writer");
        return;
    }
    Flow flow;
    std::thread receiver([&] {
        std::vector<char> buffer(RECEIVE_BUFFER);
        while (!flow.stop.load(std::memory_order_relaxed)) {
            if (recv(rx, buffer.data(), buffer.size(), 0) > 1) {
                flow.received.fetch_add(1, std::memory_order_release);
            }
        }
    });
    std::vector<char> payload((size_t)size, 'p');
    const BeWriterSend sendOne = makeSend(rig, service, writer, payload);
    if (sendOne) {
        runSender(state, flow, sendOne, [&] { sendto(rx, "x", 1, 0, (sockaddr *)&bound, sizeof(bound)); });
    } else {
        state.SkipWithError("sender");
        flow.stop.store(true);
        sendto(rx, "x", 1, 0, (sockaddr *)&bound, sizeof(bound));
    }
    receiver.join();
    close(rx);
    if (finishSender) finishSender();
    service->parent.destroyWriter(&service->parent, 0x102, worker);
    service->parent.shutdown(&service->parent, worker);
    ORXNetioLocatorInlineList_finalizeEA(&reader.unicastLocators, nodes);
    VRAKFastBufferPool_delete(nodes);
    rig.stopNetwork();
    service->parent.deleteService(&service->parent, worker);
    rig.finish();
}

/* Samples through the best-effort writer service: write with one remote
 * reader on a loopback UDPv4 locator, down the generator, the sender and
 * the UDPv4 transport, to a plain receiving socket on another thread. */
void BM_BeWriterToSocket(benchmark::State &state)
{
    MIGGeneratorSerializedData serialized[1]{};
    MIGGeneratorSample sample{};
    beWriterToSocket(state,
                     [&](zeph::bench::WriterRig &rig, COMMENDBeWriterService *service, const VRAKWeakReference &writer,
                         std::vector<char> &payload) -> BeWriterSend {
                         serialized[0].buffer = VRAKBuffer{(int32_t)payload.size(), payload.data()};
                         VRAKSequenceNumber sn{0, 0};
                         MIGGeneratorSample_set(&sample, &sn, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0x05, 0,
                                                0, &serialized[0].buffer, nullptr, nullptr, serialized);
                         return [&sample, service, &writer, worker = rig.worker] {
                             sample.sn.low += 1;
                             return service->parent.write(&service->parent, nullptr, &writer, nullptr, nullptr, &sample,
                                                          nullptr, nullptr, nullptr, worker) == 1;
                         };
                     });
}

/* A sample of the publication writer bench: its length, then the bytes. */
struct SizedSample {
    uint32_t length;
    const char *bytes;
};

int32_t serializeSized(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t id, int32_t, void *)
{
    const auto *s = static_cast<const SizedSample *>(sample);
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, id, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + s->length) return 0;
    memcpy(stream->cursor, s->bytes, s->length);
    stream->cursor += s->length;
    return 1;
}

/* The same samples through the publication writer: PRESPsWriter_writeInternal
 * serializes each one through the writer-history driver into the in-memory
 * history (keep last 1) and hands it to the same best-effort writer. */
void BM_PsWriterToSocket(benchmark::State &state)
{
    psrig::Rig ps;
    SizedSample sample{0, nullptr};
    beWriterToSocket(
        state,
        [&](zeph::bench::WriterRig &rig, COMMENDBeWriterService *service, const VRAKWeakReference &writer,
            std::vector<char> &payload) -> BeWriterSend {
            psrig::WriterSettings settings;
            settings.historyKind = 0;
            settings.serialize = serializeSized;
            settings.maxSize = (uint32_t)payload.size() + 8;
            if (!ps.startIn(settings, rig.factory, rig.database, rig.worker, rig.writerEa)) return {};
            ps.service.bestEffortWriterService = &service->parent;
            ps.commendRefs[0].bestEffort = writer;
            sample = SizedSample{(uint32_t)payload.size(), payload.data()};
            return [&ps, &sample, worker = rig.worker] {
                PRESReturnCode_t reason = PRES_RETURN_OK;
                return PRESPsWriter_writeInternal(&ps.writer, nullptr, &reason, nullptr, nullptr, &sample, nullptr,
                                                  worker) == 1;
            };
        },
        [&ps] { ps.finish(); });
}

/* ---- A best-effort writer to a reader in another process ---------------- */

/* The reader's process is this program again, told its part through the
 * environment; it runs the reader before main and exits. */
constexpr const char *ENV_READER_SHARED = "ZEPH_BENCH_READER_SHARED";
constexpr const char *ENV_READER_PORT = "ZEPH_BENCH_READER_PORT";
const MIGRtpsGuidPrefix BENCH_WRITER_PREFIX = {0x01C5BE00u, 1, 1};
const MIGRtpsGuidPrefix BENCH_READER_PREFIX = {0x01C5BE00u, 2, 1};
constexpr uint32_t BENCH_WRITER_OID = 0x102;
constexpr uint32_t BENCH_READER_OID = 0x107;

/* The reader's process: one participant, one reader on the port it was
 * given, counting until the writer says stop (or its parent is gone). */
int runReaderProcess(const char *path, uint32_t port)
{
    ProcessFlow *shared = mapShared<ProcessFlow>(path);
    if (shared == nullptr) return 2;
    beparticipant::Runtime rt;
    COMMENDBeReaderService *service = nullptr;
    COMMENDReaderSampleListener listener{countDelivered, countLost, commitNothing, nullptr,
                                         nullptr,        nullptr,   nullptr,       shared};
    const MIGRtpsGuid writerGuid = {BENCH_WRITER_PREFIX.hostId, BENCH_WRITER_PREFIX.appId,
                                    BENCH_WRITER_PREFIX.instanceId, BENCH_WRITER_OID};
    int status = 3;
    if (rt.start(BENCH_READER_PREFIX, "bchR") &&
        (service = COMMENDBeReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker)) !=
            nullptr &&
        beparticipant::createReaderOf(&service->base, BENCH_READER_OID, &listener, writerGuid,
                                      beparticipant::udpv4Locator("127.0.0.1", port), rt.recordEa, rt.worker)) {
        shared->readerReady.store(1);
        const pid_t parent = getppid();
        while (!shared->flow.stop.load() && getppid() == parent) {
            usleep(1000);
        }
        service->base.destroyReader(&service->base, BENCH_READER_OID, rt.worker);
        status = 0;
    }
    if (!rt.stopWithService(service != nullptr ? &service->base : nullptr)) status = 4;
    munmap(shared, sizeof(ProcessFlow));
    return status;
}

/* The plain receiver's process: a socket bound to the loopback port it was
 * given, ready once bound, receiving as the plain loop's receiver does
 * until the sender says stop (or its parent is gone: a receive times out
 * after a second to look). */
int runPlainReceiverProcess(const char *path, uint32_t port)
{
    ProcessFlow *shared = mapShared<ProcessFlow>(path);
    if (shared == nullptr) return 2;
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons((uint16_t)port);
    const timeval look = {1, 0};
    int status = 3;
    if (rx >= 0 && bind(rx, (sockaddr *)&at, sizeof(at)) == 0 &&
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &look, sizeof(look)) == 0) {
        shared->readerReady.store(1);
        const pid_t parent = getppid();
        plainReceive(rx, shared->flow, [parent] { return getppid() == parent; });
        status = 0;
    }
    if (rx >= 0) close(rx);
    munmap(shared, sizeof(ProcessFlow));
    return status;
}

/* Which part a spawned process plays: ENV_PLAIN_RECEIVER set makes it the
 * plain receiver, else the reader. */
constexpr const char *ENV_PLAIN_RECEIVER = "ZEPH_BENCH_PLAIN_RECEIVER";

int readerRoleIfAsked()
{
    const char *path = getenv(ENV_READER_SHARED);
    const char *port = getenv(ENV_READER_PORT);
    if (path == nullptr || port == nullptr) return 0;
    if (getenv(ENV_PLAIN_RECEIVER) != nullptr) _exit(runPlainReceiverProcess(path, (uint32_t)atoi(port)));
    _exit(runReaderProcess(path, (uint32_t)atoi(port)));
}

/* Spawns this program as the peer process of a two-process run on port
 * with the record at path; plain picks the plain receiver over the reader.
 * Waits until the peer is ready (false when it did not get ready within
 * 30 s). */
bool spawnPeer(pid_t *peer, ProcessFlow *shared, const char *path, uint32_t port, bool plain)
{
    std::vector<std::string> env = {std::string(ENV_READER_SHARED) + "=" + path,
                                    std::string(ENV_READER_PORT) + "=" + std::to_string(port)};
    if (plain) env.push_back(std::string(ENV_PLAIN_RECEIVER) + "=1");
    *peer = peerprocess::spawnSelf("", env);
    if (*peer <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shared->readerReady.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return shared->readerReady.load() != 0;
}

/* A UDP socket connected to the loopback port, as the plain loop sends
 * on; -1 on failure. */
int connectedLoopbackSender(uint32_t port)
{
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);
    if (tx >= 0 && connect(tx, (sockaddr *)&to, sizeof(to)) != 0) {
        close(tx);
        return -1;
    }
    return tx;
}

/* Wakes the plain receiver with a 1-octet datagram and closes tx. */
void closePlainSender(int tx)
{
    if (tx < 0) return;
    send(tx, "x", 1, 0);
    close(tx);
}

/* Waits for a spawned peer's exit; a failed one fails the benchmark. */
void reapPeer(benchmark::State &state, pid_t peer, const char *failed)
{
    if (peer > 0 && peerprocess::waitFor(peer, std::chrono::seconds(30)) != 0) state.SkipWithError(failed);
}

/* The plain loop with its receiver in another process: the like-for-like
 * baseline of the two-process writer and reader. The same sockets, sends,
 * receives and window as BM_PlainSocketLoop (the sending socket connected,
 * one blocking recvmsg per datagram); the receiver counts into the shared
 * record. */
void BM_PlainSocketLoopProcess(benchmark::State &state)
{
    SharedFile<ProcessFlow> file;
    ProcessFlow *shared = file.get();
    const uint32_t port = freeLoopbackPort();
    const int tx = port != 0 ? connectedLoopbackSender(port) : -1;
    pid_t receiver = -1;
    if (shared == nullptr || tx < 0) {
        state.SkipWithError("sockets");
    } else if (!spawnPeer(&receiver, shared, file.path(), port, true)) {
        state.SkipWithError("the receiver did not start");
    } else {
        plainSend(state, tx, shared->flow);
    }
    if (shared != nullptr) shared->flow.stop.store(true);
    closePlainSender(tx);
    reapPeer(state, receiver, "the receiver's process failed");
}

const int readerRole = readerRoleIfAsked();

/* The writing side of the two-process runs: a participant with a
 * best-effort writer to the reader of the other process at its loopback
 * port, and a CDR-encapsulated payload of the run's size. */
struct BenchWriter {
    beparticipant::Runtime rt;
    COMMENDBeWriterService *service = nullptr;
    VRAKWeakReference writer = VRAK_WEAK_REFERENCE_INITIALIZER;
    std::vector<char> payload;
    VRAKBuffer data{};
    uint32_t sn = 0;

    /* False when any step failed (finish() still undoes the others). */
    bool start(uint32_t readerPort, int size)
    {
        const MIGRtpsGuid readerGuid = {BENCH_READER_PREFIX.hostId, BENCH_READER_PREFIX.appId,
                                        BENCH_READER_PREFIX.instanceId, BENCH_READER_OID};
        payload.assign((size_t)size, 'p');
        payload[0] = 0;
        payload[1] = (char)beparticipant::ENCAPSULATION_CDR_LE;
        payload[2] = payload[3] = 0;
        data = {size, payload.data()};
        return rt.start(BENCH_WRITER_PREFIX, "bchW") &&
               (service = COMMENDBeWriterService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker)) !=
                   nullptr &&
               beparticipant::createWriterWithReaders(
                   &service->parent, &writer, BENCH_WRITER_OID, rt.transport, &readerGuid, 1,
                   beparticipant::udpv4Locator("127.0.0.1", readerPort), rt.recordEa, rt.worker);
    }

    /* As the presentation layer writes: the writer's area held. */
    bool write()
    {
        return beparticipant::writeSampleHoldingArea(&service->parent, &writer, ++sn, data, rt.recordEa, rt.worker);
    }

    /* Destroys the writer when it was made. */
    void destroyWriter() { service->parent.destroyWriter(&service->parent, BENCH_WRITER_OID, rt.worker); }

    void finish() { rt.stopWithService(service != nullptr ? &service->parent : nullptr); }
};

/* Samples written through a best-effort writer, each a whole participant,
 * to a best-effort reader in another process on loopback. Items are
 * samples the reader delivered (its listener's new-data calls) or reported
 * lost; the counter `lost` says how many were lost. */
void BM_BeWriterToReaderProcess(benchmark::State &state)
{
    const int size = (int)state.range(0);
    SharedFile<ProcessFlow> file;
    ProcessFlow *shared = file.get();
    const uint32_t port = freeLoopbackPort();
    BenchWriter w;
    pid_t reader = -1;
    const bool spawned = shared != nullptr && port != 0 && spawnPeer(&reader, shared, file.path(), port, false);
    if (!spawned) {
        state.SkipWithError("the reader did not start");
    } else if (!w.start(port, size)) {
        state.SkipWithError("participants");
    } else {
        runSender(
            state, shared->flow, [&] { return w.write(); }, [] {});
        state.counters["lost"] = (double)shared->lost.load();
        w.destroyWriter();
    }
    if (shared != nullptr) shared->flow.stop.store(true);
    reapPeer(state, reader, "the reader's process failed");
    w.finish();
}

/* Messages per batch of each side in BM_BeWriterOverPlainProcess. */
constexpr uint64_t ALTERNATION_BATCH = 2048;

/* One batch of count sends through sendOne with flow's window, then a wait
 * until the receiver counted all of them; seconds per send, or a negative
 * figure when a send failed or the receiver fell silent. sent carries the
 * flow's count of sends across batches. */
double timedFlowBatch(Flow &flow, uint64_t &sent, uint64_t count, uint64_t window, const std::function<bool()> &sendOne)
{
    const auto begin = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        if (!flow.waitForRoom(sent, window) || !sendOne()) return -1;
        ++sent;
    }
    if (!flow.waitForRoom(sent, 1)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / (double)count;
}

/* BM_BeWriterToReaderProcess against BM_PlainSocketLoopProcess, alternated.
 * Run minutes apart, each of the two lands in a fast or a slow mode by
 * whether the scheduler puts sender and receiver on one core, so their
 * separate times compare the machine's load more than the two paths. Here
 * both pairs of processes are up at once (the writer's participant and its
 * reader's process; the plain socket and its receiver's process), and this
 * thread sends ALTERNATION_BATCH messages through the plain loop, then as
 * many through the writer, each batch with the same window and drained
 * before the next, so that load and core placement hit both alike.
 * Counters: each side's median time per message over the batches
 * (writer_ns, plain_ns) and the median of the batches' ratios (ratio).
 * The time is the writer's batches alone (manual time). */
void BM_BeWriterOverPlainProcess(benchmark::State &state)
{
    const int size = (int)state.range(0);
    SharedFile<ProcessFlow> readerFile, plainFile;
    ProcessFlow *readerShared = readerFile.get();
    ProcessFlow *plainShared = plainFile.get();
    const uint32_t readerPort = freeLoopbackPort();
    const uint32_t plainPort = freeLoopbackPort();
    BenchWriter w;
    const int tx = plainPort != 0 ? connectedLoopbackSender(plainPort) : -1;
    pid_t reader = -1, receiver = -1;
    const bool spawned = readerShared != nullptr && plainShared != nullptr && readerPort != 0 && plainPort != 0 &&
                         readerPort != plainPort && tx >= 0 &&
                         spawnPeer(&reader, readerShared, readerFile.path(), readerPort, false) &&
                         spawnPeer(&receiver, plainShared, plainFile.path(), plainPort, true);
    if (!spawned) {
        state.SkipWithError("the peers did not start");
    } else if (!w.start(readerPort, size)) {
        state.SkipWithError("participants");
    } else {
        iovec iov = {w.payload.data(), w.payload.size()};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        const std::function<bool()> writeOne = [&] { return w.write(); };
        const std::function<bool()> sendOne = [&] { return sendmsg(tx, &m, 0) == (ssize_t)w.payload.size(); };
        const uint64_t window = zeph::bench::windowFor(size);
        uint64_t writerSent = 0, plainSent = 0;
        std::vector<double> writerTimes, plainTimes, ratios;
        /* One untimed batch each: first contact, caches, socket buffers. */
        bool going = timedFlowBatch(plainShared->flow, plainSent, ALTERNATION_BATCH, window, sendOne) > 0 &&
                     timedFlowBatch(readerShared->flow, writerSent, ALTERNATION_BATCH, window, writeOne) > 0;
        while (going && state.KeepRunningBatch((int64_t)ALTERNATION_BATCH)) {
            const double plain = timedFlowBatch(plainShared->flow, plainSent, ALTERNATION_BATCH, window, sendOne);
            const double ours = timedFlowBatch(readerShared->flow, writerSent, ALTERNATION_BATCH, window, writeOne);
            going = plain > 0 && ours > 0;
            if (!going) {
                state.SkipWithError("a datagram was lost or a send failed");
                break;
            }
            state.SetIterationTime(ours * (double)ALTERNATION_BATCH);
            writerTimes.push_back(ours);
            plainTimes.push_back(plain);
            ratios.push_back(ours / plain);
        }
        state.counters["writer_ns"] = medianOf(writerTimes) * 1e9;
        state.counters["plain_ns"] = medianOf(plainTimes) * 1e9;
        state.counters["ratio"] = medianOf(ratios);
        state.counters["lost"] = (double)readerShared->lost.load();
        state.SetItemsProcessed((int64_t)writerSent);
        w.destroyWriter();
    }
    for (ProcessFlow *shared : {readerShared, plainShared}) {
        if (shared != nullptr) shared->flow.stop.store(true);
    }
    closePlainSender(tx);
    reapPeer(state, reader, "the reader's process failed");
    reapPeer(state, receiver, "the receiver's process failed");
    w.finish();
}

BENCHMARK(BM_PlainSocketLoop)->Arg(64)->Arg(1024)->Arg(65507)->UseRealTime();
BENCHMARK(BM_PlainSocketLoopProcess)->Arg(64)->Arg(1024)->Arg(65507)->UseRealTime();
BENCHMARK(BM_Udpv4Transport)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_NetioSenderReceiver)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_BeWriterToSocket)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_PsWriterToSocket)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_BeWriterToReaderProcess)->Arg(64)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(BM_BeWriterOverPlainProcess)->Arg(64)->Arg(1024)->UseManualTime();

} // namespace
