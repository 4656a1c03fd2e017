/* Reliable samples against best-effort ones between two processes on
 * loopback, each process a whole participant (the active facade over the
 * real UDPv4 transport, the writer and reader services of the kind
 * measured), 64 B and 1 KiB, all in one run:
 *
 * - BM_Throughput: samples one way, from a writer in this process to a
 *   reader in the peer process. The writer stays at most a window of
 *   samples ahead of what the reader counted (LoopbackFlow.h), through a
 *   counter the two processes share. The reliable reader counts the
 *   samples it committed (every one before them came, in order); the
 *   best-effort reader counts the samples it delivered and those it
 *   reported lost (so a loss frees its room in the window). Items are
 *   samples written; the counter `delivered` is the rate of samples that
 *   arrived, `lost` how many did not, `repairs` how many samples the
 *   reliable writer was asked for again.
 * - BM_RoundTrip: a ping-pong. This process writes a sample carrying its
 *   number; the peer's reader listener writes it back through the peer's
 *   writer at once, on the peer's receive thread (as a latency tool
 *   answers, with no hand-over to another thread); this process's reader
 *   listener wakes the benchmark thread once the receive thread has left
 *   the reader's areas, and the benchmark thread then writes the next.
 *   The counters `median_us` and `p99_us` come from the round trip of each
 *   sample; a sample not answered within a second counts as `lost`
 *   (best-effort) and the run goes on with the next. `sleeps_here` and
 *   `sleeps_peer` are the voluntary context switches per timed round trip
 *   of this process (every thread) and of the peer's threads but its idle
 *   main thread (PeerSleeps): each is a sleep that a wake-up ends.
 *   Both processes of every round-trip benchmark run on one core, the
 *   first the program may use (RoundTripCore; ROUND_TRIP_CORES=apart
 *   leaves them on all of them).
 *
 * Each runs with best-effort endpoints, reliable ones as the participant
 * runtime makes them (a HEARTBEAT in every message written, so the reader
 * answers every sample with an ACKNACK), and reliable ones with a HEARTBEAT
 * on every eighth write only.
 *
 * The reliable writer lends the samples it repairs from a simple history
 * that holds each written sample until the reader acknowledged it
 * (srparticipant::SampleStore); the best-effort writer keeps none. The
 * peer is this program again, started with PEER_ARGUMENT and its orders on
 * the command line.
 *
 * - BM_PresThroughput: the one-way run through the presentation layer,
 *   against BM_Throughput's service-level figures of the same run: this
 *   process writes a keyed type of 64 instances through
 *   PRESPsWriter_writeInternal (writer-history driver over the in-memory
 *   history) to the same writer services; the peer's reader service hands
 *   each DATA to a keyed reader's collator (keep all) and a taking thread,
 *   woken by the intake, takes through the reader endpoint and counts what
 *   it took and what the intake reported lost.
 * - BM_ServiceThroughput: BM_PresThroughput with the service's own reader
 *   listeners between the peer's reader service and the collator (a match
 *   row and a remote writer row made as linking makes them; the reader's
 *   data-available listener wakes the taking thread), against
 *   BM_Throughput's service-level figures of the same run.
 * - BM_PresRoundTrip: BM_RoundTrip's ping-pong through the presentation
 *   layer, against BM_RoundTrip's figures of the same run: each side has
 *   the keyed writer and the keyed reader of BM_PresThroughput; the peer's
 *   answering thread sleeps on its reader intake's condition variable,
 *   takes through the reader endpoint and writes the largest number it
 *   took back through writeInternal; this process's benchmark thread,
 *   woken the same way, takes until it sees its number. Every wait has a
 *   limit: an answer not taken within a second counts as `lost`.
 * - BM_ServiceOverRigRoundTrip: BM_ServiceProcessRoundTrip against
 *   BM_RoundTrip with both process pairs up at once, their round trips
 *   timed in alternated batches (see the benchmark).
 */
#include <benchmark/benchmark.h>

#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ProcessFlow.h"
#include "commend/SrParticipant.h"
#include "commend/facade/ReceiveBitmap.h"
#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/PsServiceProcess.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/RigWriterSampleListener.h"
#include "support/PeerProcess.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace zeph::bench;

/* The reliable writer as the participant runtime makes it puts a HEARTBEAT
 * into every message it writes (the writer property's default), which the
 * reader answers with an ACKNACK each; RELIABLE_HEARTBEAT_EVERY_8 piggybacks
 * one on every eighth write only, as a presentation layer sizing it from a
 * send window would. */
enum class Kind : int { BEST_EFFORT = 0, RELIABLE = 1, RELIABLE_HEARTBEAT_EVERY_8 = 2 };
constexpr int32_t SPARSE_HEARTBEAT_SAMPLES = 8;
enum class Mode : int {
    THROUGHPUT = 0,
    ROUND_TRIP = 1,
    PRES_THROUGHPUT = 2,
    PRES_ROUND_TRIP = 3,
    SERVICE_THROUGHPUT = 4,         /* BM_PresThroughput through the service's reader listeners */
    SERVICE_PROCESS_THROUGHPUT = 5, /* both sides' endpoints created and enabled through their services */
    SERVICE_PROCESS_ROUND_TRIP = 6,
};

constexpr const char *PEER_ARGUMENT = "--reliable-bench-peer";

/* This process is side A, the peer side B. */
const MIGRtpsGuidPrefix PREFIX_A = {0x01C5B490u, 1, 1};
const MIGRtpsGuidPrefix PREFIX_B = {0x01C5B490u, 2, 1};
constexpr uint32_t WRITER_OID = 0x102;
constexpr uint32_t READER_OID = 0x107;

/* A round trip not done within this is a lost sample. */
constexpr auto ANSWER_WAIT = std::chrono::seconds(1);
/* Round trips before the timed ones: the first contact's costs stay out. */
constexpr uint32_t WARM_UP = 16;
/* A presentation-layer round trip gives up after this many unanswered
 * samples in a row (each waited for ANSWER_WAIT), so a broken run ends. */
constexpr uint32_t MAX_LOST_IN_A_ROW = 8;
/* Octets of a sample before its number: the encapsulation header. */
constexpr size_t NUMBER_OFFSET = 4;

MIGRtpsGuid guidOf(const MIGRtpsGuidPrefix &prefix, uint32_t oid)
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, oid};
}

/* The two sides' entry ports: each side's reader, and each side's writer
 * (where the reliable writer takes ACKNACKs). */
struct Ports {
    uint32_t readerA = 0;
    uint32_t writerA = 0;
    uint32_t readerB = 0;
    uint32_t writerB = 0;

    /* Four distinct free ports; false when none could be found. */
    bool find()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            readerA = freeLoopbackPort();
            writerA = freeLoopbackPort();
            readerB = freeLoopbackPort();
            writerB = freeLoopbackPort();
            const uint32_t all[] = {readerA, writerA, readerB, writerB};
            bool distinct = true;
            for (int i = 0; i < 4; ++i) {
                for (int j = i + 1; j < 4; ++j) distinct = distinct && all[i] != all[j];
                distinct = distinct && all[i] != 0;
            }
            if (distinct) return true;
        }
        return false;
    }
};

ORXNetioLocator loopback(uint32_t port) { return beparticipant::udpv4Locator("127.0.0.1", port); }

/* What the two processes share: the one-way flow (the peer's reader counts
 * into it and says when it is ready; the benchmark says stop through it),
 * and whether the peer failed to start. */
struct Shared {
    ProcessFlow flow;
    std::atomic<uint32_t> peerFailed;
    /* The runs through the service: the object ids the services gave each
     * side's endpoints (each side asserts the other's; 0: none yet), and
     * the peer's endpoints matched. */
    std::atomic<uint32_t> serviceOids[2][2]; /* [side A, B][writer, reader] */
    std::atomic<uint32_t> servicePeerMatched;
    /* The round trips' peer: its sleeps so far (PeerSleeps). */
    std::atomic<uint64_t> peerSleeps;
};

/* Voluntary context switches of this process's threads (who == RUSAGE_SELF)
 * or of the calling thread (RUSAGE_THREAD); 0 when the count is unknown. */
uint64_t voluntarySwitches(int who)
{
    struct rusage usage;
    return getrusage(who, &usage) == 0 ? (uint64_t)usage.ru_nvcsw : 0;
}

/* The round-trip peer's idle main thread sleeps a millisecond at a time
 * (a rate of the run's length, not of its round trips): between those
 * sleeps it publishes the sleeps of the process's other threads, which the
 * benchmark reads before and after its timed round trips. */
void publishPeerSleeps(Shared *shared)
{
    const uint64_t all = voluntarySwitches(RUSAGE_SELF);
    const uint64_t own = voluntarySwitches(RUSAGE_THREAD);
    shared->peerSleeps.store(all > own ? all - own : 0, std::memory_order_relaxed);
}

/* A sample of `size` octets: the CDR little-endian encapsulation header,
 * then the sample's number (setNumber), then filler. */
std::string samplePayload(int size)
{
    std::string payload((size_t)size, 'p');
    payload[0] = 0;
    payload[1] = (char)beparticipant::ENCAPSULATION_CDR_LE;
    payload[2] = payload[3] = 0;
    return payload;
}

void setNumber(std::string &payload, uint32_t number) { memcpy(&payload[NUMBER_OFFSET], &number, sizeof(number)); }

/* The number a received sample carries; 0 when it is too short. */
uint32_t numberOf(const MIGGeneratorSample *sample)
{
    uint32_t number = 0;
    if (sample->dataBuffer.length >= (int32_t)(NUMBER_OFFSET + sizeof(number))) {
        memcpy(&number, sample->dataBuffer.pointer + NUMBER_OFFSET, sizeof(number));
    }
    return number;
}

/* ---- The committed count of a reliable reader --------------------------- */

/* Raises the flow's count to `committed` (it never goes back). */
void raiseCount(ProcessFlow *shared, uint64_t committed)
{
    uint64_t seen = shared->flow.received.load(std::memory_order_relaxed);
    while (committed > seen &&
           !shared->flow.received.compare_exchange_weak(seen, committed, std::memory_order_release)) {}
}

/* A sample is committed once every sample before it came: below the
 * receive bitmap's first clear bit when a sample is handed up, below the
 * bitmap's base on a commit. Sequence numbers start at 1, so the count is
 * the sequence number below which all came, less one. */
int32_t countCommittedOnNewData(const COMMENDReaderSampleListener *l, const void *position, void *, void *,
                                const MIGGeneratorSample *, int32_t, const ORXNtpTime *, const void *,
                                VRAKWorker *) noexcept
{
    const auto *bitmap = static_cast<const COMMENDBitmap *>(position);
    VRAKSequenceNumber firstMissing = bitmap->base;
    (void)COMMENDBitmap_getFirstUnsetSn(bitmap, &firstMissing, nullptr);
    if (firstMissing.high == 0 && firstMissing.low > 0) {
        raiseCount(static_cast<ProcessFlow *>(l->userData), firstMissing.low - 1);
    }
    return 1;
}

int32_t countCommitted(const COMMENDReaderSampleListener *l, const void *position, int32_t, const ORXNtpTime *,
                       const void *, VRAKWorker *) noexcept
{
    const VRAKSequenceNumber base = static_cast<const COMMENDBitmap *>(position)->base;
    if (base.high == 0 && base.low > 0) raiseCount(static_cast<ProcessFlow *>(l->userData), base.low - 1);
    return 1;
}

/* A reliable reader reports a loss only when its writer gave samples up
 * (none of these runs should): counted, without freeing room. */
int32_t countLostOnly(const COMMENDReaderSampleListener *l, const void *, int32_t, const ORXNtpTime *, int32_t count,
                      const void *, VRAKWorker *) noexcept
{
    static_cast<ProcessFlow *>(l->userData)->lost.fetch_add((uint64_t)count);
    return 1;
}

/* The one-way reader's listener of either kind, counting into `shared`. */
COMMENDReaderSampleListener countingListener(Kind kind, ProcessFlow *shared)
{
    if (kind != Kind::BEST_EFFORT) {
        return {countCommittedOnNewData, countLostOnly, countCommitted, nullptr, nullptr, nullptr, nullptr, shared};
    }
    return {countDelivered, countLost, commitNothing, nullptr, nullptr, nullptr, nullptr, shared};
}

/* ---- The last number a reader received ---------------------------------- */

/* A reader's listener keeping the largest number its samples carried, and
 * waking whoever waits for a new one once the receive thread holds no area
 * (post). */
class Mailbox {
public:
    Mailbox() : listener_{onNewData, onLostData, commitNothing, nullptr, nullptr, nullptr, nullptr, this} {}
    Mailbox(const Mailbox &) = delete;
    Mailbox &operator=(const Mailbox &) = delete;

    COMMENDReaderSampleListener *listener() { return &listener_; }

    /* Waits until a number of at least `number` came; false at the limit. */
    bool waitFor(uint32_t number, std::chrono::steady_clock::duration limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return latest_ >= number; });
    }

    uint64_t lost() const { return lost_.load(); }

    /* A sample carrying number came, seen by a listener on the receive
     * thread, which holds its reader's areas: the waiter is woken once that
     * thread has left them (VRAKWorker_callWithoutAreas), else the woken
     * thread, run on the receive thread's core at once, may sleep on an
     * area it enters for its next write until the receive thread gives it.
     * The posted number and the pending flag are the receive thread's. */
    void post(uint32_t number, VRAKWorker *worker)
    {
        if (number > posted_) posted_ = number;
        if (postPending_) return;
        postPending_ = true;
        if (VRAKWorker_callWithoutAreas(worker, offerPosted, this) == 0) {
            postPending_ = false;
            offer(posted_);
        }
    }

    /* A sample carrying number came. The waiter is woken once the mutex is
     * given: woken under it, it would run only to sleep on the mutex until
     * the receive thread gives it (a second wake-up per round trip). The
     * Mailbox outlives the receive thread: each run stops its side first. */
    void offer(uint32_t number)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (number <= latest_) return;
            latest_ = number;
        }
        changed_.notify_one();
    }

private:
    static void offerPosted(void *mailbox) noexcept
    {
        auto *box = static_cast<Mailbox *>(mailbox);
        box->postPending_ = false;
        box->offer(box->posted_);
    }

    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                             const MIGGeneratorSample *sample, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *worker) noexcept
    {
        static_cast<Mailbox *>(l->userData)->post(numberOf(sample), worker);
        return 1;
    }

    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *, int32_t, const ORXNtpTime *,
                              int32_t count, const void *, VRAKWorker *) noexcept
    {
        static_cast<Mailbox *>(l->userData)->lost_.fetch_add((uint64_t)count);
        return 1;
    }

    COMMENDReaderSampleListener listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t latest_ = 0;
    uint32_t posted_ = 0;
    bool postPending_ = false;
    std::atomic<uint64_t> lost_{0};
};

/* ---- One side: a participant with a writer, a reader or both ------------- */

/* The levels of the reader and writer services' areas. A writer that
 * answers from its side's reader listener writes on the receive thread,
 * which holds the reader's areas while the listener runs: the reader's
 * areas lie below the writer's then. The reliable writer enters the
 * participant's area (level 5) under its record area when it opens its
 * entry port, so the writer's areas stay below 5 in both. */
struct AreaLevels {
    int32_t readerTables;
    int32_t readerRecords;
    int32_t writerTables;
    int32_t writerRecords;
};
constexpr AreaLevels AREAS_OWN_THREADS = {2, 4, 2, 4};
constexpr AreaLevels AREAS_ANSWER_FROM_LISTENER = {0, 1, 2, 4};

class Side {
public:
    explicit Side(Kind kind) : kind_(kind) {}
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;
    ~Side() { stop(); }

    bool start(const MIGRtpsGuidPrefix &prefix, const char *threadText, const AreaLevels &levels = AREAS_OWN_THREADS)
    {
        if (!rt_.start(prefix, threadText)) return false;
        /* The writer's service gets areas of its own: the reader's receive
         * thread and the writing thread do not contend for one. */
        writerTablesEa_ =
            VRAKDatabase_createExclusiveAreaEx(rt_.database, levels.writerTables, "writer service tables", rt_.worker);
        writerRecordEa_ =
            VRAKDatabase_createExclusiveAreaEx(rt_.database, levels.writerRecords, "writer records", rt_.worker);
        readerTablesEa_ = rt_.tablesEa;
        readerRecordEa_ = rt_.recordEa;
        if (levels.readerTables != VRAKExclusiveArea_getLevel(rt_.tablesEa) ||
            levels.readerRecords != VRAKExclusiveArea_getLevel(rt_.recordEa)) {
            ownReaderAreas_ = true;
            readerTablesEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, levels.readerTables,
                                                                 "reader service tables", rt_.worker);
            readerRecordEa_ =
                VRAKDatabase_createExclusiveAreaEx(rt_.database, levels.readerRecords, "reader records", rt_.worker);
        }
        return writerTablesEa_ != nullptr && writerRecordEa_ != nullptr && readerTablesEa_ != nullptr &&
               readerRecordEa_ != nullptr;
    }

    /* Writer WRITER_OID with its entry port on writerPort (used by the
     * reliable writer), writing to the remote reader `reader` at readerPort. */
    bool addWriter(const MIGRtpsGuid &reader, uint32_t readerPort, uint32_t writerPort)
    {
        if (reliable()) {
            const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
            COMMENDSrWriterService *service =
                COMMENDSrWriterService_new(rt_.database, &rt_.facade->head, &property, writerTablesEa_, rt_.worker);
            if (service == nullptr) return false;
            writerService_ = &service->base;
            return srparticipant::createReliableWriter(writerService_, &writer_, WRITER_OID, store_.listener(),
                                                       rt_.transport, reader, loopback(readerPort),
                                                       loopback(writerPort), writerRecordEa_, rt_.worker) &&
                   (kind_ != Kind::RELIABLE_HEARTBEAT_EVERY_8 || sparseHeartbeats());
        }
        COMMENDBeWriterService *service =
            COMMENDBeWriterService_new(rt_.database, &rt_.facade->head, nullptr, writerTablesEa_, rt_.worker);
        if (service == nullptr) return false;
        writerService_ = &service->parent;
        return beparticipant::createWriterWithReaders(writerService_, &writer_, WRITER_OID, rt_.transport, &reader, 1,
                                                      loopback(readerPort), writerRecordEa_, rt_.worker);
    }

    /* Reader READER_OID with its entry port on readerPort, of the remote
     * writer `writer` whose entry port is writerPort (the reliable reader
     * sends its ACKNACKs there). */
    bool addReader(COMMENDReaderSampleListener *listener, const MIGRtpsGuid &writer, uint32_t readerPort,
                   uint32_t writerPort)
    {
        if (reliable()) {
            COMMENDSrReaderService *service =
                COMMENDSrReaderService_new(rt_.database, &rt_.facade->head, nullptr, readerTablesEa_, rt_.worker);
            if (service == nullptr) return false;
            readerService_ = &service->parent;
            return srparticipant::createReliableReader(service, READER_OID, listener, writer, loopback(readerPort),
                                                       loopback(writerPort), readerRecordEa_, rt_.worker);
        }
        COMMENDBeReaderService *service =
            COMMENDBeReaderService_new(rt_.database, &rt_.facade->head, nullptr, readerTablesEa_, rt_.worker);
        if (service == nullptr) return false;
        readerService_ = &service->base;
        return beparticipant::createReaderOf(readerService_, READER_OID, listener, writer, loopback(readerPort),
                                             readerRecordEa_, rt_.worker);
    }

    /* Writes `payload` as sample sn (from one thread at a time). */
    bool write(uint32_t sn, std::string &payload)
    {
        COMMENDWriterService *s = writerService_;
        if (reliable()) {
            MIGGeneratorSample *sample = store_.add(sn, payload);
            if (sample == nullptr) return false;
            const VRAKSequenceNumber first = store_.first();
            return s->write(s, nullptr, &writer_, &first, nullptr, sample, nullptr, nullptr, nullptr, rt_.worker) == 1;
        }
        return beparticipant::writeSample(s, &writer_, sn, VRAKBuffer{(int32_t)payload.size(), payload.data()},
                                          rt_.worker);
    }

    /* Samples the reliable writer was asked for again (repairs). */
    uint64_t repairs() const { return store_.lent(); }

    /* Takes the side down; false when a step failed. */
    bool stop()
    {
        if (stopped_) return true;
        stopped_ = true;
        if (rt_.factory == nullptr) return true;
        VRAKWorker *worker = rt_.worker;
        if (writerService_ != nullptr) writerService_->destroyWriter(writerService_, WRITER_OID, worker);
        if (readerService_ != nullptr) readerService_->destroyReader(readerService_, READER_OID, worker);
        bool ok = rt_.preShutdown();
        if (readerService_ != nullptr) {
            readerService_->shutdown(readerService_, worker);
            VRAKDatabase_cleanup(rt_.database, nullptr, worker);
            readerService_->deleteService(readerService_, worker);
        }
        if (writerService_ != nullptr) {
            writerService_->shutdown(writerService_, worker);
            VRAKDatabase_cleanup(rt_.database, nullptr, worker);
            writerService_->deleteService(writerService_, worker);
        }
        if (rt_.database != nullptr) {
            if (ownReaderAreas_) {
                if (readerRecordEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, readerRecordEa_);
                if (readerTablesEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, readerTablesEa_);
            }
            if (writerRecordEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, writerRecordEa_);
            if (writerTablesEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, writerTablesEa_);
        }
        return rt_.stop() && ok;
    }

private:
    bool reliable() const { return kind_ != Kind::BEST_EFFORT; }

    /* The writer's property again, as createReliableWriter set it, with a
     * piggyback HEARTBEAT on every SPARSE_HEARTBEAT_SAMPLES-th write. */
    bool sparseHeartbeats()
    {
        COMMENDTransportEncapsulationInfo transport{};
        COMMENDSrWriterServiceWriterProperty wp;
        beparticipant::setCdrWriterProperty(&wp, &transport, rt_.transport);
        wp.entryPortLocatorCount = COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED;
        srparticipant::setWriterTiming(&wp);
        wp.samplesPerPiggybackHeartbeat = SPARSE_HEARTBEAT_SAMPLES;
        return writerService_->setWriterProperty(writerService_, &writer_, &wp, rt_.worker) == 1;
    }

    Kind kind_;
    beparticipant::Runtime rt_;
    VRAKExclusiveArea *writerTablesEa_ = nullptr;
    VRAKExclusiveArea *writerRecordEa_ = nullptr;
    VRAKExclusiveArea *readerTablesEa_ = nullptr;
    VRAKExclusiveArea *readerRecordEa_ = nullptr;
    bool ownReaderAreas_ = false;
    COMMENDWriterService *writerService_ = nullptr;
    COMMENDReaderService *readerService_ = nullptr;
    VRAKWeakReference writer_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    srparticipant::SampleStore store_;
    bool stopped_ = false;
};

/* ---- The peer's answer ---------------------------------------------------- */

/* The peer's reader listener of a round trip: each sample carrying a number
 * above the last one answered is answered at once, on the receive thread
 * that delivered it, with a sample carrying the same number written through
 * the peer's writer (its next sequence number). A write that fails marks
 * the peer failed; the benchmark then stops. */
class Answerer {
public:
    Answerer(Side *side, int size, std::atomic<uint32_t> *failed)
        : listener_{onNewData, onLostData, commitNothing, nullptr, nullptr, nullptr, nullptr, this}, side_(side),
          payload_(samplePayload(size)), failed_(failed)
    {}
    Answerer(const Answerer &) = delete;
    Answerer &operator=(const Answerer &) = delete;

    COMMENDReaderSampleListener *listener() { return &listener_; }

private:
    /* Samples of one reader come one at a time (its record area is held
     * while the listener runs): no lock. */
    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                             const MIGGeneratorSample *sample, int32_t, const ORXNtpTime *, const void *,
                             VRAKWorker *) noexcept
    {
        auto *self = static_cast<Answerer *>(l->userData);
        const uint32_t number = numberOf(sample);
        if (number <= self->answered_ || self->failed_->load(std::memory_order_relaxed) != 0) return 1;
        self->answered_ = number;
        setNumber(self->payload_, number);
        if (!self->side_->write(++self->sn_, self->payload_)) self->failed_->store(1);
        return 1;
    }

    static int32_t onLostData(const COMMENDReaderSampleListener *, const void *, int32_t, const ORXNtpTime *, int32_t,
                              const void *, VRAKWorker *) noexcept
    {
        return 1;
    }

    COMMENDReaderSampleListener listener_;
    Side *side_;
    std::string payload_;
    std::atomic<uint32_t> *failed_;
    uint32_t answered_ = 0;
    uint32_t sn_ = 0;
};


/* ---- Through the presentation layer ---------------------------------------- */

/* A sample of the presentation-layer runs: the instance's key first (the
 * writer's type hashes a sample's first byte), then its bytes after the
 * encapsulation header. The first of those is the key again, the next four
 * the sample's number (big-endian), then a mark, then filler. */
struct PresSample {
    unsigned char key;
    uint32_t length;
    unsigned char *bytes;
};

int32_t serializePresSample(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t id, int32_t, void *)
{
    const auto *s = static_cast<const PresSample *>(sample);
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, id, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + s->length) return 0;
    memcpy(stream->cursor, s->bytes, s->length);
    stream->cursor += s->length;
    return 1;
}

constexpr int PRES_INSTANCES = 64;

/* One side of the presentation-layer runs: a participant, the writer
 * service of the kind with a keyed writer of the service rig on top whose
 * writeInternal feeds it, and for a round trip a keyed reader (keep all)
 * behind a reader service of the same kind, with areas of its own. */
class PresSide {
public:
    explicit PresSide(Kind kind) : kind_(kind) {}
    PresSide(const PresSide &) = delete;
    PresSide &operator=(const PresSide &) = delete;
    ~PresSide() { stop(); }

    bool start(const MIGRtpsGuidPrefix &prefix, const char *threadText) { return rt_.start(prefix, threadText); }

    /* The keyed writer WRITER_OID to the remote reader `reader`. */
    bool addWriter(const MIGRtpsGuid &reader, uint32_t readerPort, uint32_t writerPort, int size)
    {
        bytes_.assign((size_t)size - NUMBER_OFFSET, 'p');
        bytes_[5] = 0x5A;
        sample_ = PresSample{0, (uint32_t)bytes_.size(), bytes_.data()};
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.keyKind = PRES_TYPEPLUGIN_USER_KEY;
        settings.reliabilityKind = reliable() ? PRES_PS_RELIABILITY_RELIABLE : 1;
        settings.maxBlockingTime = {30, 0};
        settings.historyKind = reliable() ? 1 : 0;
        settings.serialize = serializePresSample;
        settings.maxSize = (uint32_t)size + 8;
        if (reliable()) {
            const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
            COMMENDSrWriterService *service =
                COMMENDSrWriterService_new(rt_.database, &rt_.facade->head, &property, rt_.tablesEa, rt_.worker);
            if (service == nullptr) return false;
            service_ = &service->base;
            if (!rig_.startIn(settings, rt_.factory, rt_.database, rt_.worker, rt_.recordEa)) return false;
            if (!srparticipant::createReliableWriter(service_, &writer_, WRITER_OID, sampleListener_.listener(),
                                                     rt_.transport, reader, loopback(readerPort), loopback(writerPort),
                                                     rt_.recordEa, rt_.worker)) {
                return false;
            }
            created_ = true;
            rig_.service.reliableWriterService = service_;
            rig_.commendRefs[0].reliable = writer_;
            return rig_.matchReader(reader) &&
                   rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->bestEffortServiceBypass = 1; });
        }
        COMMENDBeWriterService *service =
            COMMENDBeWriterService_new(rt_.database, &rt_.facade->head, nullptr, rt_.tablesEa, rt_.worker);
        if (service == nullptr) return false;
        service_ = &service->parent;
        if (!beparticipant::createWriterWithReaders(service_, &writer_, WRITER_OID, rt_.transport, &reader, 1,
                                                    loopback(readerPort), rt_.recordEa, rt_.worker)) {
            return false;
        }
        created_ = true;
        if (!rig_.startIn(settings, rt_.factory, rt_.database, rt_.worker, rt_.recordEa)) return false;
        rig_.service.bestEffortWriterService = service_;
        rig_.commendRefs[0].bestEffort = writer_;
        return rig_.matchReader(reader);
    }

    /* Writes sample `number` of the instances in turn. */
    bool write(uint32_t number)
    {
        bytes_[0] = (unsigned char)((number - 1) % PRES_INSTANCES + 1);
        sample_.key = bytes_[0];
        bytes_[1] = (unsigned char)(number >> 24);
        bytes_[2] = (unsigned char)(number >> 16);
        bytes_[3] = (unsigned char)(number >> 8);
        bytes_[4] = (unsigned char)number;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, &sample_, nullptr,
                                          rt_.worker) == 1;
    }

    uint64_t repairs() const { return sampleListener_.lent(); }
    int64_t lost() { return reader_.lostCount(); }

    /* The keyed reader READER_OID of the remote writer `writer`; with
     * viaService the service's reader listeners feed its collator. */
    bool addReader(const MIGRtpsGuid &writer, uint32_t readerPort, uint32_t writerPort, bool viaService = false)
    {
        readerTablesEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, VRAKExclusiveArea_getLevel(rt_.tablesEa),
                                                             "reader service tables", rt_.worker);
        readerRecordEa_ = VRAKDatabase_createExclusiveAreaEx(rt_.database, VRAKExclusiveArea_getLevel(rt_.recordEa),
                                                             "reader records", rt_.worker);
        if (readerTablesEa_ == nullptr || readerRecordEa_ == nullptr) return false;
        if (!reader_.start(rt_, READER_OID, writer, reliable(), true, PRES_INSTANCES)) return false;
        if (viaService && !reader_.useService(reliable())) return false;
        COMMENDReaderSampleListener *listener = viaService ? reader_.serviceSampleListener() : &reader_.intake.listener;
        const COMMENDReaderActivityListener *activity = viaService ? reader_.serviceActivityListener() : nullptr;
        const void *cookie = viaService ? reader_.cookie() : nullptr;
        if (reliable()) {
            COMMENDSrReaderService *sr =
                COMMENDSrReaderService_new(rt_.database, &rt_.facade->head, nullptr, readerTablesEa_, rt_.worker);
            if (sr == nullptr) return false;
            readerService_ = &sr->parent;
            readerCreated_ = srparticipant::createReliableReader(sr, READER_OID, listener, writer, loopback(readerPort),
                                                                 loopback(writerPort), readerRecordEa_, rt_.worker,
                                                                 nullptr, cookie, activity);
            return readerCreated_;
        }
        COMMENDBeReaderService *be =
            COMMENDBeReaderService_new(rt_.database, &rt_.facade->head, nullptr, readerTablesEa_, rt_.worker);
        if (be == nullptr) return false;
        readerService_ = &be->base;
        readerCreated_ = beparticipant::createReaderOf(readerService_, READER_OID, listener, writer,
                                                       loopback(readerPort), readerRecordEa_, rt_.worker,
                                                       beparticipant::REASSEMBLY_SIZE, activity, cookie);
        return readerCreated_;
    }

    /* Waits (at most `limit`) for the intake's news past *news, takes
     * everything the reader holds and raises *highest to the largest
     * number taken; false when a take failed. */
    bool takeHighest(uint64_t *news, std::chrono::steady_clock::duration limit, uint32_t *highest)
    {
        taken_.clear();
        if (!takeNews(news, limit, &taken_)) return false;
        for (const psreaderpeer::Taken &t : taken_) {
            if (t.valid && t.k != UINT32_MAX && t.k > *highest) *highest = t.k;
        }
        return true;
    }

    /* Takes what the reader holds once the intake has news past `news`
     * (or `limit` passed), appending to `taken`; false when a take failed. */
    bool takeNews(uint64_t *news, std::chrono::steady_clock::duration limit, std::vector<psreaderpeer::Taken> *taken)
    {
        *news = reader_.intake.waitForNews(*news, limit);
        return reader_.takeAll(taken);
    }

    bool stop()
    {
        if (stopped_) return true;
        stopped_ = true;
        if (rt_.factory == nullptr) return true;
        VRAKWorker *worker = rt_.worker;
        if (readerCreated_) (void)readerService_->destroyReader(readerService_, READER_OID, worker);
        reader_.finish();
        if (reliable()) {
            if (created_) (void)service_->destroyWriter(service_, WRITER_OID, worker);
            rig_.finish();
        } else {
            rig_.finish();
            if (created_) (void)service_->destroyWriter(service_, WRITER_OID, worker);
        }
        bool ok = rt_.preShutdown();
        for (COMMENDReaderService *r = readerService_; r != nullptr; r = nullptr) {
            r->shutdown(r, worker);
            VRAKDatabase_cleanup(rt_.database, nullptr, worker);
            r->deleteService(r, worker);
        }
        if (service_ != nullptr) {
            service_->shutdown(service_, worker);
            VRAKDatabase_cleanup(rt_.database, nullptr, worker);
            service_->deleteService(service_, worker);
        }
        if (readerRecordEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, readerRecordEa_);
        if (readerTablesEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rt_.database, readerTablesEa_);
        return rt_.stop() && ok;
    }

private:
    bool reliable() const { return kind_ != Kind::BEST_EFFORT; }

    Kind kind_;
    beparticipant::Runtime rt_;
    psrig::Rig rig_;
    psrig::WriterSampleListener sampleListener_{&rig_};
    psreaderpeer::KeyedReader reader_;
    VRAKExclusiveArea *readerTablesEa_ = nullptr;
    VRAKExclusiveArea *readerRecordEa_ = nullptr;
    COMMENDReaderService *readerService_ = nullptr;
    bool readerCreated_ = false;
    COMMENDWriterService *service_ = nullptr;
    VRAKWeakReference writer_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    bool created_ = false;
    std::vector<unsigned char> bytes_;
    PresSample sample_{0, 0, nullptr};
    std::vector<psreaderpeer::Taken> taken_;
    bool stopped_ = false;
};


/* The peer of the presentation-layer runs: a keyed reader (keep all)
 * behind the reader service of the kind; this thread takes whenever the
 * intake has news and counts the samples taken and reported lost into the
 * flow. */
int runPresPeer(Kind kind, Shared *shared, const Ports &ports, bool viaService)
{
    int status = 0;
    PresSide side(kind);
    bool ready = side.start(PREFIX_B, "rbB");
    ready = ready && side.addReader(guidOf(PREFIX_A, WRITER_OID), ports.readerB, ports.writerA, viaService);
    if (ready) {
        shared->flow.readerReady.store(1);
        const pid_t parent = getppid();
        std::vector<psreaderpeer::Taken> taken;
        taken.reserve(4096);
        uint64_t news = 0, total = 0;
        while (!shared->flow.flow.stop.load() && getppid() == parent) {
            taken.clear();
            if (!side.takeNews(&news, std::chrono::milliseconds(10), &taken)) {
                shared->peerFailed.store(1);
                status = 5;
                break;
            }
            total += taken.size();
            const uint64_t lost = (uint64_t)side.lost();
            shared->flow.lost.store(lost);
            raiseCount(&shared->flow, total + lost);
        }
    } else {
        shared->peerFailed.store(1);
        status = 3;
    }
    return side.stop() ? status : 4;
}

/* The answering peer of the presentation-layer round trip: the keyed
 * writer first (the answers need it from the first ping), then the keyed
 * reader; this thread sleeps on the intake's news (a limit of 10 ms only
 * to look at the stop flag), takes, and writes back the largest number
 * taken above the last one answered. */
int runPresAnswerer(Kind kind, Shared *shared, const Ports &ports, int size)
{
    int status = 0;
    PresSide side(kind);
    const bool ready = side.start(PREFIX_B, "rbB") &&
                       side.addWriter(guidOf(PREFIX_A, READER_OID), ports.readerA, ports.writerB, size) &&
                       side.addReader(guidOf(PREFIX_A, WRITER_OID), ports.readerB, ports.writerA);
    if (ready) {
        shared->flow.readerReady.store(1);
        const pid_t parent = getppid();
        uint64_t news = 0;
        uint32_t answered = 0;
        while (!shared->flow.flow.stop.load() && getppid() == parent) {
            uint32_t highest = answered;
            if (!side.takeHighest(&news, std::chrono::milliseconds(10), &highest)) {
                status = 5;
                break;
            }
            if (highest > answered) {
                answered = highest;
                if (!side.write(highest)) {
                    status = 6;
                    break;
                }
            }
        }
        if (status != 0) shared->peerFailed.store(1);
    } else {
        shared->peerFailed.store(1);
        status = 3;
    }
    return side.stop() ? status : 4;
}

/* ---- The peer process ----------------------------------------------------- */

/* PEER_ARGUMENT mode kind path size readerA writerA readerB writerB. */
/* ---- Through the service on both sides ------------------------------------ */

constexpr const char *SERVICE_TOPIC = "ReliableBench";
constexpr uint32_t SERVICE_PARTICIPANT_OID = 0x000001C1u;

MIGRtpsGuid serviceParticipant(const MIGRtpsGuidPrefix &prefix) { return guidOf(prefix, SERVICE_PARTICIPANT_OID); }

int32_t serviceReliability(Kind kind)
{
    return kind == Kind::BEST_EFFORT ? PRES_RELIABILITY_KIND_BEST_EFFORT : PRES_RELIABILITY_KIND_RELIABLE;
}

/* The reader's data-available listener of the runs through the service:
 * takes what the reader holds on the receive thread that delivered it (as
 * an application with a listener does); counts it into the flow (one way),
 * or hands the largest number taken to the mailbox (this side of a round
 * trip), or writes it back through the side's writer (the peer of a round
 * trip, as a latency tool answers). */
struct ServiceTaker {
    PRESPsReaderListener listener{}; /* first: the listener is the taker */
    ProcessFlow *flow = nullptr;
    Mailbox *mailbox = nullptr;
    PRESPsWriter *answerer = nullptr;
    std::atomic<uint32_t> *failed = nullptr;
    uint64_t taken = 0;
    uint32_t answered = 0;
    std::string payload;
};

/* The number in a taken sample (the bytes after the encapsulation header). */
uint32_t takenNumber(const void *data)
{
    uint32_t number = 0;
    memcpy(&number, static_cast<const psreaderpeer::ReaderSample *>(data)->bytes, sizeof(number));
    return number;
}

PresSample presSampleOf(std::string &payload)
{
    return PresSample{0, (uint32_t)(payload.size() - NUMBER_OFFSET),
                      reinterpret_cast<unsigned char *>(&payload[NUMBER_OFFSET])};
}

bool serviceWrite(PRESPsWriter *writer, std::string &payload, uint32_t number, VRAKWorker *worker)
{
    setNumber(payload, number);
    PresSample sample = presSampleOf(payload);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, &sample, nullptr, worker) == 1;
}

/* The listener's takes: batches of at most this many samples, as the API
 * library's reader takes. The readers here hand out up to their per-read
 * limit (1024 by default) at once, so a shorter batch emptied the reader. */
constexpr int32_t SERVICE_TAKE_BATCH = 256;

/* One taken sample of a listener's take: counted, its number kept when it
 * is the largest. */
struct ServiceTake {
    ServiceTaker *taker;
    uint32_t highest;
};

void visitServiceSample(void *context, void *sample, const PRESSampleInfo *info, VRAKWorker *) noexcept
{
    auto *take = static_cast<ServiceTake *>(context);
    if (info->validData == 0) return;
    ++take->taker->taken;
    take->highest = std::max(take->highest, takenNumber(sample));
}

/* Takes as the API library takes in a listener: each batch's take, visits
 * and finish in the stay of the reader's area that the receive thread
 * holds, until a batch comes back short. */
void serviceTakerOnDataAvailable(PRESPsReaderListener *l, PRESPsReader *reader, VRAKWorker *worker)
{
    auto *taker = reinterpret_cast<ServiceTaker *>(l);
    ServiceTake take{taker, 0};
    for (;;) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t count = PRESPsReader_takeAndVisit(reader, &reason, SERVICE_TAKE_BATCH, PRES_READ_INFO_BRIEF,
                                                        visitServiceSample, &take, worker);
        if (count < 0) {
            taker->failed->store(1);
            return;
        }
        if (count < SERVICE_TAKE_BATCH) break;
    }
    const uint32_t highest = take.highest;
    if (taker->flow != nullptr) raiseCount(taker->flow, taker->taken);
    if (taker->mailbox != nullptr) taker->mailbox->post(highest, worker);
    if (taker->answerer != nullptr && highest > taker->answered) {
        taker->answered = highest;
        if (!serviceWrite(taker->answerer, taker->payload, highest, worker)) taker->failed->store(1);
    }
}

/* One side's participant and service through which the runs create their
 * endpoints: samples up to 2 KiB, written as PresSample, taken as their
 * first bytes; writer and reader when asked, the reader with taker as its
 * data-available listener. */
struct ServiceEndpoints {
    PRESPsWriter *writer = nullptr;
    PRESPsReader *reader = nullptr;
};

bool startServiceSide(pstwoside::ServiceProcess &side, const MIGRtpsGuidPrefix &prefix, uint32_t port, Kind kind,
                      bool withWriter, ServiceTaker *taker, ServiceEndpoints *out)
{
    pstwoside::ServiceProcess::typeSizes.maxSize = 2048;
    if (!side.start(serviceParticipant(prefix), port, SERVICE_TOPIC, [](PRESPsService *) {})) return false;
    PRESTypePlugin &plugin = side.side.plugin;
    plugin.serialize = serializePresSample;
    const PRESTypePlugin samples = psreaderpeer::readerPlugin();
    plugin.createSample = samples.createSample;
    plugin.deleteSample = samples.deleteSample;
    plugin.getSample = samples.getSample;
    plugin.returnSample = samples.returnSample;
    plugin.deserialize = samples.deserialize;
    const int32_t reliability = serviceReliability(kind);
    /* The protocol timing of the services-alone baseline (SrParticipant.h). */
    if (withWriter) {
        PRESPsWriterProperty property = pstwoside::writerProperty(reliability, false, nullptr);
        pstwoside::useReliabilityDefaults(property.writerProtocol);
        out->writer = pstwoside::enabledWriterWith(side.service(), side.side, property, 0x03, side.worker());
        if (out->writer == nullptr) return false;
    }
    if (taker != nullptr) {
        taker->listener.onDataAvailable = serviceTakerOnDataAvailable;
        PRESPsReaderProperty property = pstwoside::readerProperty(reliability, false, nullptr);
        pstwoside::useReliabilityDefaults(property.readerProtocol);
        out->reader = pstwoside::enabledReaderWith(side.service(), side.side, property, 0x04, side.worker(),
                                                   &taker->listener, (int32_t)PRES_PS_STATUS_DATA_AVAILABLE);
        if (out->reader == nullptr) return false;
    }
    return side.addRemoteParticipant(prefix.appId == PREFIX_A.appId ? PREFIX_B : PREFIX_A);
}

/* Publishes the side's object ids (0 for none) to the other side. */
void publishOids(Shared *shared, int sideIndex, const ServiceEndpoints &endpoints)
{
    shared->serviceOids[sideIndex][1].store(endpoints.reader != nullptr ? endpoints.reader->guid.objectId : 0);
    shared->serviceOids[sideIndex][0].store(endpoints.writer != nullptr ? endpoints.writer->guid.objectId : 0);
}

/* Asserts the other side's writer and reader (those it has) at peerPort. */
bool assertServicePeer(pstwoside::ServiceProcess &side, Kind kind, const MIGRtpsGuidPrefix &peer, uint32_t peerPort,
                       uint32_t writerOid, uint32_t readerOid)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (writerOid != 0) {
        PRESPsRemoteWriterParameter w =
            pstwoside::remoteWriterAt(SERVICE_TOPIC, "Six", peerPort, serviceReliability(kind));
        const MIGRtpsGuid guid = guidOf(peer, writerOid);
        if (PRESPsService_assertRemoteEndpointEx(side.service(), &reason, &guid, &w, 0, 0, side.worker()) != 1) {
            return false;
        }
    }
    if (readerOid != 0) {
        PRESPsRemoteReaderParameter r =
            pstwoside::remoteReaderAt(SERVICE_TOPIC, "Six", peerPort, serviceReliability(kind));
        const MIGRtpsGuid guid = guidOf(peer, readerOid);
        if (PRESPsService_assertRemoteEndpointEx(side.service(), &reason, &guid, &r, 0, 0, side.worker()) != 1) {
            return false;
        }
    }
    return true;
}

/* The side's endpoints each matched to the other side's. */
bool serviceMatched(pstwoside::ServiceProcess &side, const ServiceEndpoints &endpoints)
{
    return (endpoints.writer == nullptr || pstwoside::publicationMatched(endpoints.writer, side.worker()) == 1) &&
           (endpoints.reader == nullptr || pstwoside::subscriptionMatched(endpoints.reader, side.worker()) == 1);
}

/* The peer of the runs through the service (entry port readerB): its
 * reader, and for a round trip its writer (made first: the answers need
 * it from the first ping), then this side's endpoints asserted once
 * their object ids are known. */
int runServicePeer(Kind kind, Shared *shared, const Ports &ports, int size, bool answer)
{
    pstwoside::ServiceProcess side;
    ServiceTaker taker;
    taker.failed = &shared->peerFailed;
    taker.payload = samplePayload(size);
    ServiceEndpoints endpoints;
    if (!startServiceSide(side, PREFIX_B, ports.readerB, kind, answer, &taker, &endpoints)) {
        shared->peerFailed.store(1);
        return side.stop() ? 3 : 4;
    }
    taker.answerer = endpoints.writer;
    if (!answer) taker.flow = &shared->flow;
    publishOids(shared, 1, endpoints);
    shared->flow.readerReady.store(1);
    const pid_t parent = getppid();
    bool asserted = false;
    int status = 0;
    while (!shared->flow.flow.stop.load() && getppid() == parent) {
        const uint32_t writerOid = shared->serviceOids[0][0].load();
        const uint32_t readerOid = shared->serviceOids[0][1].load();
        if (!asserted && writerOid != 0 && (!answer || readerOid != 0)) {
            asserted = true;
            if (!assertServicePeer(side, kind, PREFIX_A, ports.readerA, writerOid, answer ? readerOid : 0)) {
                shared->peerFailed.store(1);
                status = 5;
                break;
            }
        }
        if (asserted && shared->servicePeerMatched.load() == 0 && serviceMatched(side, endpoints)) {
            shared->servicePeerMatched.store(1);
        }
        publishPeerSleeps(shared);
        usleep(1000);
    }
    return side.stop() ? status : 4;
}

/* This side of the runs through the service (entry port readerA): its
 * writer, and for a round trip its reader, the peer's endpoints asserted,
 * every endpoint on both sides matched before the first write. */
bool serviceSideMatched(pstwoside::ServiceProcess &side, Kind kind, Shared *shared, const Ports &ports,
                        ServiceTaker *taker, ServiceEndpoints *endpoints)
{
    if (!startServiceSide(side, PREFIX_A, ports.readerA, kind, true, taker, endpoints) ||
        !assertServicePeer(side, kind, PREFIX_B, ports.readerB, shared->serviceOids[1][0].load(),
                           shared->serviceOids[1][1].load())) {
        return false;
    }
    publishOids(shared, 0, *endpoints);
    return testsupport::pollUntil(
        [&] { return serviceMatched(side, *endpoints) && shared->servicePeerMatched.load() == 1; });
}

int runPeer(int argc, char **argv)
{
    if (argc != 10) return 2;
    const Mode mode = (Mode)atoi(argv[2]);
    const Kind kind = (Kind)atoi(argv[3]);
    Shared *shared = mapShared<Shared>(argv[4]);
    const int size = atoi(argv[5]);
    Ports ports;
    ports.readerA = (uint32_t)atoi(argv[6]);
    ports.writerA = (uint32_t)atoi(argv[7]);
    ports.readerB = (uint32_t)atoi(argv[8]);
    ports.writerB = (uint32_t)atoi(argv[9]);
    if (shared == nullptr || size < (int)(NUMBER_OFFSET + sizeof(uint32_t))) return 2;

    if (mode == Mode::SERVICE_PROCESS_THROUGHPUT || mode == Mode::SERVICE_PROCESS_ROUND_TRIP) {
        const int status = runServicePeer(kind, shared, ports, size, mode == Mode::SERVICE_PROCESS_ROUND_TRIP);
        munmap(shared, sizeof(Shared));
        return status;
    }
    if (mode == Mode::PRES_THROUGHPUT || mode == Mode::PRES_ROUND_TRIP || mode == Mode::SERVICE_THROUGHPUT) {
        const int status = mode == Mode::PRES_ROUND_TRIP
                               ? runPresAnswerer(kind, shared, ports, size)
                               : runPresPeer(kind, shared, ports, mode == Mode::SERVICE_THROUGHPUT);
        munmap(shared, sizeof(Shared));
        return status;
    }
    int status = 0;
    {
        Side side(kind);
        Answerer answerer(&side, size, &shared->peerFailed);
        COMMENDReaderSampleListener counting = countingListener(kind, &shared->flow);
        bool ready;
        if (mode == Mode::THROUGHPUT) {
            ready = side.start(PREFIX_B, "rbB") &&
                    side.addReader(&counting, guidOf(PREFIX_A, WRITER_OID), ports.readerB, ports.writerA);
        } else {
            /* The writer first: the answers need it from the first ping. */
            ready = side.start(PREFIX_B, "rbB", AREAS_ANSWER_FROM_LISTENER) &&
                    side.addWriter(guidOf(PREFIX_A, READER_OID), ports.readerA, ports.writerB) &&
                    side.addReader(answerer.listener(), guidOf(PREFIX_A, WRITER_OID), ports.readerB, ports.writerA);
        }
        if (ready) {
            shared->flow.readerReady.store(1);
            const pid_t parent = getppid();
            while (!shared->flow.flow.stop.load() && getppid() == parent) {
                publishPeerSleeps(shared);
                usleep(1000);
            }
        } else {
            shared->peerFailed.store(1);
            status = 3;
        }
        if (!side.stop()) status = 4;
    }
    munmap(shared, sizeof(Shared));
    return status;
}

/* The peer's part of one benchmark run: the file the two processes share,
 * the four ports, the peer process started and waited for until it is
 * ready (else the benchmark is skipped); finish() stops the peer, then
 * this side. */
class PeerRun {
public:
    PeerRun(benchmark::State &state, Mode mode, Kind kind) : state_(state)
    {
        if (file_.get() == nullptr || !ports_.find()) {
            state.SkipWithError("shared file or ports");
            return;
        }
        const int size = (int)state.range(0);
        peer_ = peerprocess::spawnSelfWith({PEER_ARGUMENT, std::to_string((int)mode), std::to_string((int)kind),
                                            file_.path(), std::to_string(size), std::to_string(ports_.readerA),
                                            std::to_string(ports_.writerA), std::to_string(ports_.readerB),
                                            std::to_string(ports_.writerB)},
                                           {});
        if (peer_ <= 0) {
            state.SkipWithError("the peer did not start");
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Shared *shared = file_.get();
        while (shared->flow.readerReady.load() == 0 && shared->peerFailed.load() == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (shared->flow.readerReady.load() == 0) state.SkipWithError("the peer's participant did not come up");
    }
    PeerRun(const PeerRun &) = delete;
    PeerRun &operator=(const PeerRun &) = delete;

    bool up() const { return peer_ > 0 && !state_.error_occurred(); }
    Shared *shared() const { return file_.get(); }
    const Ports &ports() const { return ports_; }

    template <typename S>
    void finish(S &side)
    {
        if (file_.get() != nullptr) file_.get()->flow.flow.stop.store(true);
        if (peer_ > 0 && peerprocess::waitFor(peer_, std::chrono::seconds(30)) != 0 && !state_.error_occurred()) {
            state_.SkipWithError("the peer's process failed");
        }
        peer_ = -1;
        if (!side.stop() && !state_.error_occurred()) state_.SkipWithError("this side did not stop cleanly");
    }

private:
    benchmark::State &state_;
    SharedFile<Shared> file_;
    Ports ports_;
    pid_t peer_ = -1;
};

/* ---- The benchmarks ------------------------------------------------------- */

void BM_Throughput(benchmark::State &state, Kind kind)
{
    const int size = (int)state.range(0);
    PeerRun run(state, Mode::THROUGHPUT, kind);
    Shared *shared = run.shared();
    const Ports &ports = run.ports();
    Side side(kind);
    if (run.up()) {
        if (!side.start(PREFIX_A, "rbA") ||
            !side.addWriter(guidOf(PREFIX_B, READER_OID), ports.readerB, ports.writerA)) {
            state.SkipWithError("this side's participant");
        } else {
            std::string payload = samplePayload(size);
            uint32_t sn = 0;
            runSender(
                state, shared->flow.flow,
                [&] {
                    ++sn;
                    setNumber(payload, sn);
                    return side.write(sn, payload);
                },
                [] {});
            const uint64_t lost = shared->flow.lost.load();
            const uint64_t counted = shared->flow.flow.received.load();
            state.counters["delivered"] =
                benchmark::Counter((double)(counted > lost ? counted - lost : 0), benchmark::Counter::kIsRate);
            state.counters["lost"] = (double)lost;
            state.counters["repairs"] = (double)side.repairs();
        }
    }
    run.finish(side);
}

void presThroughput(benchmark::State &state, Kind kind, Mode mode)
{
    const int size = (int)state.range(0);
    PeerRun run(state, mode, kind);
    Shared *shared = run.shared();
    const Ports &ports = run.ports();
    PresSide side(kind);
    if (run.up()) {
        if (!side.start(PREFIX_A, "rbA") ||
            !side.addWriter(guidOf(PREFIX_B, READER_OID), ports.readerB, ports.writerA, size)) {
            state.SkipWithError("this side's participant");
        } else {
            uint32_t number = 0;
            runSender(
                state, shared->flow.flow, [&] { return side.write(++number); }, [] {});
            const uint64_t lost = shared->flow.lost.load();
            const uint64_t counted = shared->flow.flow.received.load();
            state.counters["delivered"] =
                benchmark::Counter((double)(counted > lost ? counted - lost : 0), benchmark::Counter::kIsRate);
            state.counters["lost"] = (double)lost;
            state.counters["repairs"] = (double)side.repairs();
        }
    }
    run.finish(side);
}

void BM_PresThroughput(benchmark::State &state, Kind kind) { presThroughput(state, kind, Mode::PRES_THROUGHPUT); }

void BM_ServiceThroughput(benchmark::State &state, Kind kind) { presThroughput(state, kind, Mode::SERVICE_THROUGHPUT); }

/* Samples one way, written through this side's service and taken from the
 * peer service's reader in its data-available listener. The service's
 * writer and reader run the protocol timing of BM_Throughput's services
 * (startServiceSide), so both runs exchange the same messages. */
void BM_ServiceProcessThroughput(benchmark::State &state, Kind kind)
{
    const int size = (int)state.range(0);
    PeerRun run(state, Mode::SERVICE_PROCESS_THROUGHPUT, kind);
    Shared *shared = run.shared();
    pstwoside::ServiceProcess side;
    ServiceEndpoints endpoints;
    if (run.up() && !serviceSideMatched(side, kind, shared, run.ports(), nullptr, &endpoints)) {
        state.SkipWithError("this side's participant, or no match");
    } else if (run.up()) {
        std::string payload = samplePayload(size);
        uint32_t number = 0;
        runSender(
            state, shared->flow.flow, [&] { return serviceWrite(endpoints.writer, payload, ++number, side.worker()); },
            [] {});
        const uint64_t counted = shared->flow.flow.received.load();
        state.counters["delivered"] = benchmark::Counter((double)counted, benchmark::Counter::kIsRate);
    }
    run.finish(side);
}

/* The q-quantile (0..1) of sorted times, nearest rank. */
double quantile(const std::vector<double> &sorted, double q)
{
    if (sorted.empty()) return 0.0;
    size_t rank = (size_t)(q * (double)sorted.size());
    if (rank >= sorted.size()) rank = sorted.size() - 1;
    return sorted[rank];
}

/* The sleeps of both processes so far. Read after a pause of a few of the
 * peer's publishing periods, so that the peer's count includes what the
 * round trips before made it do. */
struct SleepCounts {
    uint64_t here;
    uint64_t peer;
};
SleepCounts settledSleeps(const Shared *shared)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {voluntarySwitches(RUSAGE_SELF), shared->peerSleeps.load(std::memory_order_relaxed)};
}

/* Per round trip, from counts before and after them. */
double perRoundTrip(uint64_t before, uint64_t after, size_t roundTrips)
{
    return roundTrips == 0 || after < before ? 0.0 : (double)(after - before) / (double)roundTrips;
}

/* The times of timed round trips and the answers that did not come. */
struct RoundTripTimes {
    std::vector<double> micros;
    uint64_t lost = 0;

    /* One timed round trip; false when the run must stop (a failed write
     * or a failed peer: the state's error says which). */
    bool timeOne(benchmark::State &state, const Shared *shared, const std::function<bool()> &roundTrip,
                 const bool &writeFailed)
    {
        const auto begin = std::chrono::steady_clock::now();
        if (roundTrip()) {
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            return true;
        }
        if (writeFailed || shared->peerFailed.load() != 0) {
            state.SkipWithError(writeFailed ? "write failed" : "the peer could not answer");
            return false;
        }
        ++lost;
        return true;
    }

    /* Sorts the times: median() and p99() read them. */
    void sort() { std::sort(micros.begin(), micros.end()); }
    double median() const { return quantile(micros, 0.5); }
    double p99() const { return quantile(micros, 0.99); }
};

/* The timed round trips of a ping-pong (after WARM_UP untimed ones, which
 * may wait for the writers' first contact): counters median_us, p99_us,
 * lost (answers not in time), sleeps_here and sleeps_peer; stops at a
 * failed write or a failed peer. */
void measureRoundTrips(benchmark::State &state, Shared *shared, const std::function<bool()> &roundTrip,
                       const bool &writeFailed)
{
    for (uint32_t i = 0; i < WARM_UP && !writeFailed; ++i) roundTrip();
    const SleepCounts before = settledSleeps(shared);
    RoundTripTimes times;
    times.micros.reserve((size_t)state.max_iterations);
    for (auto _ : state) {
        if (!times.timeOne(state, shared, roundTrip, writeFailed)) break;
    }
    const SleepCounts after = settledSleeps(shared);
    times.sort();
    state.counters["median_us"] = times.median();
    state.counters["p99_us"] = times.p99();
    state.counters["lost"] = (double)times.lost;
    const size_t timed = times.micros.size() + (size_t)times.lost;
    state.counters["sleeps_here"] = perRoundTrip(before.here, after.here, timed);
    state.counters["sleeps_peer"] = perRoundTrip(before.peer, after.peer, timed);
    state.SetItemsProcessed((int64_t)times.micros.size());
}

/* This side of BM_RoundTrip: the reader whose listener posts the answers
 * into a mailbox, and the writer of the pings; roundTrip() writes the next
 * number and waits for its answer (false when it did not come in time or
 * the write failed). */
class RigPinger {
public:
    RigPinger(Kind kind, int size) : side_(kind), payload_(samplePayload(size)) {}

    bool start(const Ports &ports)
    {
        return side_.start(PREFIX_A, "rbA") &&
               side_.addReader(pongs_.listener(), guidOf(PREFIX_B, WRITER_OID), ports.readerA, ports.writerB) &&
               side_.addWriter(guidOf(PREFIX_B, READER_OID), ports.readerB, ports.writerA);
    }

    bool roundTrip()
    {
        ++number_;
        setNumber(payload_, number_);
        writeFailed_ = !side_.write(number_, payload_);
        return !writeFailed_ && pongs_.waitFor(number_, ANSWER_WAIT);
    }

    const bool &writeFailed() const { return writeFailed_; }
    uint64_t repairs() const { return side_.repairs(); }
    bool stop() { return side_.stop(); }

private:
    Mailbox pongs_; /* before the side: it outlives the side's receive thread */
    Side side_;
    std::string payload_;
    uint32_t number_ = 0;
    bool writeFailed_ = false;
};

void BM_RoundTrip(benchmark::State &state, Kind kind)
{
    const RoundTripCore oneCore; /* before the peers start: they inherit it */
    PeerRun run(state, Mode::ROUND_TRIP, kind);
    RigPinger pinger(kind, (int)state.range(0));
    if (run.up() && !pinger.start(run.ports())) {
        state.SkipWithError("this side's participant");
    } else if (run.up()) {
        measureRoundTrips(
            state, run.shared(), [&] { return pinger.roundTrip(); }, pinger.writeFailed());
        state.counters["repairs"] = (double)pinger.repairs();
    }
    run.finish(pinger);
}

/* This side of BM_ServiceProcessRoundTrip: the writer and the reader made
 * through the service, the reader's data-available listener taking and
 * posting the answers into a mailbox; roundTrip() as RigPinger's. */
class ServicePinger {
public:
    explicit ServicePinger(int size) : payload_(samplePayload(size)) { taker_.mailbox = &pongs_; }

    /* The endpoints made and matched with the peer's (run's shared file). */
    bool start(Kind kind, Shared *shared, const Ports &ports)
    {
        taker_.failed = &shared->peerFailed;
        return serviceSideMatched(side_, kind, shared, ports, &taker_, &endpoints_);
    }

    bool roundTrip()
    {
        ++number_;
        writeFailed_ = !serviceWrite(endpoints_.writer, payload_, number_, side_.worker());
        return !writeFailed_ && pongs_.waitFor(number_, ANSWER_WAIT);
    }

    const bool &writeFailed() const { return writeFailed_; }
    bool stop() { return side_.stop(); }

private:
    /* The mailbox and the taker before the side: they outlive its threads. */
    Mailbox pongs_;
    ServiceTaker taker_;
    pstwoside::ServiceProcess side_;
    ServiceEndpoints endpoints_;
    std::string payload_;
    uint32_t number_ = 0;
    bool writeFailed_ = false;
};

/* BM_RoundTrip's ping-pong with both sides' endpoints created, enabled and
 * matched through their services: this side writes, the peer's reader
 * listener takes on its receive thread and writes the number back, this
 * side's reader listener takes and wakes the benchmark thread.
 *
 * As the API library makes them, the publisher and the subscriber each
 * have an exclusive area of their own (ServiceProcess), which their writer
 * and reader share: the benchmark thread's write holds the publisher's
 * across its send, and the receive thread woken by the answer takes the
 * subscriber's, so neither waits for the other; the participant's area is
 * taken only by matching, discovery and deletion. This side's listener
 * still wakes the benchmark thread only once the receive thread has left
 * the reader's areas (Mailbox::post), as in BM_RoundTrip. A HEARTBEAT or
 * ACKNACK that follows (reliable only) takes the writer's area on the
 * receive thread and may wait for a write, and the reader's ACK-once and
 * the writer's periodic heartbeat events take their group's area too. */
void BM_ServiceProcessRoundTrip(benchmark::State &state, Kind kind)
{
    const RoundTripCore oneCore; /* before the peers start: they inherit it */
    PeerRun run(state, Mode::SERVICE_PROCESS_ROUND_TRIP, kind);
    ServicePinger pinger((int)state.range(0));
    if (run.up() && !pinger.start(kind, run.shared(), run.ports())) {
        state.SkipWithError("this side's participant, or no match");
    } else if (run.up()) {
        measureRoundTrips(
            state, run.shared(), [&] { return pinger.roundTrip(); }, pinger.writeFailed());
    }
    run.finish(pinger);
}

/* Round trips of each side in turn in one run: this many of one side, then
 * as many of the other. */
constexpr int64_t ALTERNATION_BATCH = 250;

/* BM_ServiceProcessRoundTrip against BM_RoundTrip, alternated. The two
 * separate benchmarks run minutes apart, and each repetition of either
 * lands in a fast or a slow mode by whether its wake-ups cross to the
 * other core while other processes use it; their quantiles then compare
 * the machine's load more than the two paths. Here both process pairs
 * (the protocol-only rig's and the service's) are up at once and the
 * benchmark thread times their round trips in alternated batches,
 * ALTERNATION_BATCH of the rig's, then as many of the service's, until
 * each side has ROUND_TRIPS, so that load and core placement hit both
 * alike. Counters: each side's median and 99th percentile of its single
 * round trips in nanoseconds (service_median_ns, rig_median_ns,
 * service_p99_ns, rig_p99_ns), their ratios service over rig
 * (median_ratio, p99_ratio) and the answers lost on each side. The time
 * is the service's round trips alone (manual time). */
void BM_ServiceOverRigRoundTrip(benchmark::State &state, Kind kind)
{
    const RoundTripCore oneCore; /* before the peers start: they inherit it */
    const int size = (int)state.range(0);
    PeerRun rigRun(state, Mode::ROUND_TRIP, kind);
    RigPinger rig(kind, size);
    /* The service's peer once the rig's side holds its ports: the second
     * run's free ports are then none of the rig's. */
    const bool rigUp = rigRun.up() && rig.start(rigRun.ports());
    if (rigRun.up() && !rigUp) state.SkipWithError("the rig's side");
    std::optional<PeerRun> serviceRun;
    ServicePinger service(size);
    if (rigUp) {
        serviceRun.emplace(state, Mode::SERVICE_PROCESS_ROUND_TRIP, kind);
        if (serviceRun->up() && !service.start(kind, serviceRun->shared(), serviceRun->ports())) {
            state.SkipWithError("the service's side, or no match");
        }
    }
    if (rigUp && serviceRun->up()) {
        auto rigTrip = [&] { return rig.roundTrip(); };
        auto serviceTrip = [&] { return service.roundTrip(); };
        for (uint32_t i = 0; i < WARM_UP && !rig.writeFailed() && !service.writeFailed(); ++i) {
            rigTrip();
            serviceTrip();
        }
        RoundTripTimes rigTimes, serviceTimes;
        rigTimes.micros.reserve((size_t)state.max_iterations);
        serviceTimes.micros.reserve((size_t)state.max_iterations);
        bool going = true;
        while (going && state.KeepRunningBatch(ALTERNATION_BATCH)) {
            for (int64_t i = 0; going && i < ALTERNATION_BATCH; ++i) {
                going = rigTimes.timeOne(state, rigRun.shared(), rigTrip, rig.writeFailed());
            }
            const auto begin = std::chrono::steady_clock::now();
            for (int64_t i = 0; going && i < ALTERNATION_BATCH; ++i) {
                going = serviceTimes.timeOne(state, serviceRun->shared(), serviceTrip, service.writeFailed());
            }
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        rigTimes.sort();
        serviceTimes.sort();
        state.counters["service_median_ns"] = serviceTimes.median() * 1e3;
        state.counters["rig_median_ns"] = rigTimes.median() * 1e3;
        state.counters["service_p99_ns"] = serviceTimes.p99() * 1e3;
        state.counters["rig_p99_ns"] = rigTimes.p99() * 1e3;
        state.counters["median_ratio"] = rigTimes.median() > 0 ? serviceTimes.median() / rigTimes.median() : 0;
        state.counters["p99_ratio"] = rigTimes.p99() > 0 ? serviceTimes.p99() / rigTimes.p99() : 0;
        state.counters["service_lost"] = (double)serviceTimes.lost;
        state.counters["rig_lost"] = (double)rigTimes.lost;
        state.SetItemsProcessed((int64_t)serviceTimes.micros.size());
    }
    if (serviceRun) serviceRun->finish(service);
    rigRun.finish(rig);
}

/* The round trip through the presentation layer (see the file's head). */
void BM_PresRoundTrip(benchmark::State &state, Kind kind)
{
    const RoundTripCore oneCore; /* before the peers start: they inherit it */
    const int size = (int)state.range(0);
    PeerRun run(state, Mode::PRES_ROUND_TRIP, kind);
    Shared *shared = run.shared();
    const Ports &ports = run.ports();
    PresSide side(kind);
    if (run.up()) {
        if (!side.start(PREFIX_A, "rbA") ||
            !side.addReader(guidOf(PREFIX_B, WRITER_OID), ports.readerA, ports.writerB) ||
            !side.addWriter(guidOf(PREFIX_B, READER_OID), ports.readerB, ports.writerA, size)) {
            state.SkipWithError("this side's participant");
        } else {
            uint32_t number = 0, highest = 0;
            uint64_t news = 0;
            bool failed = false;
            /* False when the answer was not taken in time (or a call failed). */
            auto roundTrip = [&] {
                ++number;
                if (!side.write(number)) {
                    failed = true;
                    return false;
                }
                const auto deadline = std::chrono::steady_clock::now() + ANSWER_WAIT;
                while (highest < number) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now >= deadline) return false;
                    if (!side.takeHighest(&news, deadline - now, &highest)) {
                        failed = true;
                        return false;
                    }
                }
                return true;
            };
            for (uint32_t i = 0; i < WARM_UP && !failed; ++i) roundTrip();
            std::vector<double> micros;
            micros.reserve((size_t)state.max_iterations);
            uint64_t lost = 0;
            uint32_t lostInARow = 0;
            for (auto _ : state) {
                const auto begin = std::chrono::steady_clock::now();
                if (!roundTrip()) {
                    if (failed || shared->peerFailed.load() != 0 || ++lostInARow == MAX_LOST_IN_A_ROW) {
                        state.SkipWithError(failed                           ? "write or take failed"
                                            : shared->peerFailed.load() != 0 ? "the peer could not answer"
                                                                             : "no answers any more");
                        break;
                    }
                    ++lost;
                    continue;
                }
                lostInARow = 0;
                micros.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            }
            std::sort(micros.begin(), micros.end());
            state.counters["median_us"] = quantile(micros, 0.5);
            state.counters["p99_us"] = quantile(micros, 0.99);
            state.counters["lost"] = (double)lost;
            state.counters["repairs"] = (double)side.repairs();
            state.SetItemsProcessed((int64_t)micros.size());
        }
    }
    run.finish(side);
}

/* Fixed counts: each run starts its own peer, and the round trips' quantiles
 * want the same number of samples in every run. */
constexpr int64_t THROUGHPUT_SAMPLES = 50000;
constexpr int64_t ROUND_TRIPS = 5000;

BENCHMARK_CAPTURE(BM_Throughput, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Throughput, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Throughput, reliable_heartbeat_every_8, Kind::RELIABLE_HEARTBEAT_EVERY_8)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, reliable, Kind::RELIABLE)->Arg(64)->Arg(1024)->Iterations(ROUND_TRIPS)->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, reliable_heartbeat_every_8, Kind::RELIABLE_HEARTBEAT_EVERY_8)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PresThroughput, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PresThroughput, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceThroughput, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceThroughput, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceProcessThroughput, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceProcessThroughput, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(THROUGHPUT_SAMPLES)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceProcessRoundTrip, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceProcessRoundTrip, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ServiceOverRigRoundTrip, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ServiceOverRigRoundTrip, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_PresRoundTrip, best_effort, Kind::BEST_EFFORT)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PresRoundTrip, reliable, Kind::RELIABLE)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(ROUND_TRIPS)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], PEER_ARGUMENT) == 0) return runPeer(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
