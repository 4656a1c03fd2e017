/* zephc_perf: one-way throughput and round-trip latency between two
 * processes (or, --role self, two participants of one process), with
 * production settings.
 *
 *     zephc_perf --role pub|sub|ping|pong|self [--size BYTES] [--reliability reliable|best-effort]
 *                [--batch on|off] [--seconds N] [--domain N] [--address ADDRESS] [--peer ADDRESS]...
 *                [--no-multicast] [--transports udpv4|shmem|intra|all[,...]] [--topics own|ddsperf]
 *
 * pub writes PerfSample samples of --size payload bytes on "PerfData"
 * (above 64 KiB, up to 1 MiB: PerfLargeSample samples on "PerfLargeData",
 * and pings on "PerfLargePing", echoes on "PerfLargePong") as fast as the
 * writer takes them (reliable: keep all, blocking while 1000
 * are unacknowledged; best effort: keep last 1000, a writer that does not
 * batch keep last 1). By default it batches
 * them: samples go out in batches of up to BATCH_BYTES serialized bytes
 * (reliable: and of at most the thirty-second of the 1000 samples that the
 * library allows a reliable keep-all writer's batch),
 * a batch that is not full at most BATCH_FLUSH after its first sample, and
 * the last one when the run ends; --batch off sends one sample per
 * datagram. Samples too large for two in a batch are never batched. The
 * round-trip roles never batch (each ping and pong goes at once). sub
 * takes batched and single samples alike, counts them and prints
 *     throughput size=S reliability=R samples=N seconds=T samples_per_s=X mb_per_s=Y lost=L
 * ping writes one sample on "PerfPing" and waits for pong to echo it on
 * "PerfPong", again and again, one ping in flight; ping prints
 *     latency size=S reliability=R count=N median_us=M p99_us=P
 * Both answer from the data-available listener on the receive thread that
 * took the sample, as ddsperf's ping and pong answer on theirs: pong
 * writes the echo back, ping takes the echo, counts the round trip and
 * writes the next ping; the main thread only starts the exchange, resends
 * after RESEND_AFTER without an echo (a ping or echo lost, best effort)
 * and stops it. A round trip is timed from the clock reading just before
 * the ping's write to the one as the take hands the echo to the listener;
 * the median and p99 are over the round trips of --seconds after a
 * warm-up of WARMUP, whose round trips are not counted. The round-trip topics keep the history ddsperf's do
 * (roundTripQos). --help prints what each role does.
 * --topics ddsperf speaks Cyclone DDS ddsperf's KS topics instead (the
 * ddsperf-compatible mode, DdsperfFormat below), so that either role runs
 * against ddsperf's: pub against "ddsperf sub", sub against "ddsperf pub",
 * ping against "ddsperf pong" and pong against "ddsperf ping"; --size is
 * then ddsperf's size (the whole KeyedSeq, at least its 12 fixed octets)
 * and --batch defaults to off (ddsperf's readers drop DATA_BATCH).
 * Each side waits up to 30 s for its peer. self runs pub and sub, then
 * ping and pong, in this process. Exit status 0 when a result was
 * printed. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ExampleArgs.h"
#include "PerfTypes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto MATCH_WAIT = 30s;
constexpr int32_t RELIABLE_WINDOW = 1000;
constexpr int32_t BATCH_BYTES = 30000;
constexpr auto BATCH_FLUSH = std::chrono::microseconds(500);
/* How long pub waits after its writer matched before it writes: the
 * subscriber's reader matches the writer a little later, and drops what
 * comes before; a reliable reader then waits for the repair of those
 * samples, and with a full window of them missing the rate stays that of
 * the repairs for the whole run. */
constexpr auto SETTLE = std::chrono::milliseconds(250);
/* How long ping waits for an echo before it sends the next ping. Its
 * main thread looks at the count of echoes every half of it, so that it
 * wakes a few times a second, not once per round trip. */
constexpr auto RESEND_AFTER = std::chrono::milliseconds(200);
/* How long ping exchanges before it counts: the first round trips after
 * matching pay for first touches of memory, the caches and the reader's
 * and writer's first repairs and acknowledgements. --seconds of counted
 * round trips follow it. */
constexpr auto WARMUP = std::chrono::seconds(1);

struct Settings {
    zephc::ParticipantOptions options;
    std::string role;
    uint32_t size = 64;
    bool reliable = true;
    bool batch = true;
    bool ddsperf = false; /* --topics ddsperf */
    long long seconds = 5;
};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

/* The throughput topic's writer and reader. Reliable: keep all, up to
 * RELIABLE_WINDOW samples; best effort: keep the last RELIABLE_WINDOW, so
 * that the samples of a batch (on the writer, until it goes; on the
 * reader, where they arrive together) do not replace one another. */
zephc::EndpointQos dataQos(const Settings &s)
{
    zephc::EndpointQos qos;
    qos.reliability = s.reliable ? zephc::Reliability::Reliable : zephc::Reliability::BestEffort;
    if (s.reliable) {
        qos.history = zephc::HistoryKind::KeepAll;
        qos.maxSamples = RELIABLE_WINDOW;
        qos.maxSamplesPerInstance = RELIABLE_WINDOW;
    } else {
        qos.historyDepth = RELIABLE_WINDOW;
    }
    return qos;
}

/* The round-trip topics' writers and readers, with the history ddsperf
 * gives its own: the writers and the pong's reader of pings keep the last
 * sample, the ping's reader of echoes (keepAll) keeps all of them, up to
 * RELIABLE_WINDOW. One ping is in flight at a time, so none holds more
 * than one sample in a steady exchange. */
zephc::EndpointQos roundTripQos(const Settings &s, bool keepAll)
{
    zephc::EndpointQos qos;
    qos.reliability = s.reliable ? zephc::Reliability::Reliable : zephc::Reliability::BestEffort;
    if (keepAll) {
        qos.history = zephc::HistoryKind::KeepAll;
        qos.maxSamples = RELIABLE_WINDOW;
        qos.maxSamplesPerInstance = RELIABLE_WINDOW;
    }
    return qos;
}

/* The publisher's writer: batching unless turned off or pointless. A
 * best-effort writer that does not batch sends every sample as it is
 * written and keeps only the last one: a deeper history would hold
 * samples nothing asks for again, each in a buffer of the type's largest
 * size, so that every write would land in memory last touched a thousand
 * writes before. */
zephc::EndpointQos publisherQos(const Settings &s)
{
    zephc::EndpointQos qos = dataQos(s);
    if (s.batch && (int64_t)s.size * 2 <= BATCH_BYTES) {
        qos.batch.enabled = true;
        qos.batch.maxSamples = -1;
        qos.batch.maxDataBytes = BATCH_BYTES;
        qos.batch.maxFlushDelay = BATCH_FLUSH;
    } else if (!s.reliable) {
        qos.historyDepth = 1;
    }
    return qos;
}

const char *reliabilityName(const Settings &s) { return s.reliable ? "reliable" : "best-effort"; }

/* ---- Formats ------------------------------------------------------------------ */

/* Sets octets to size bytes of octet (within bound). */
bool fillOctets(DDS_UInt8Seq *octets, uint32_t size, uint8_t octet, uint32_t bound = EXAMPLES_PERF_PAYLOAD_MAX)
{
    if (!DDS_UInt8Seq_ensure_length(octets, (int32_t)size, (int32_t)bound)) return false;
    if (size != 0) memset(DDS_UInt8Seq_get_contiguous_buffer(octets), octet, size);
    return true;
}

/* The sample operations of a type shaped like PerfSample (seq, stampNs, a
 * payload of at most BOUND octets), from its type support's functions. */
template <typename S, DDS_ReturnCode_t (*REGISTER)(DDS_DomainParticipant *, const char *) noexcept,
          S *(*CREATE)() noexcept, DDS_ReturnCode_t (*DESTROY)(S *) noexcept,
          DDS_ReturnCode_t (*COPY)(S *, const S *) noexcept, uint32_t BOUND>
struct StampedPayloadOps {
    using Sample = S;
    /* Whether the pong's echo carries the ping's source time. */
    static constexpr bool ECHO_STAMP = false;
    static bool registerAs(zephc::Participant &p, const char *type)
    {
        return REGISTER(DDS_DomainParticipant_of(&p), type) == DDS_RETCODE_OK;
    }
    static Sample *create() { return CREATE(); }
    static void destroy(Sample *s) { (void)DESTROY(s); }
    static bool copy(Sample *to, const Sample *from) { return COPY(to, from) == DDS_RETCODE_OK; }
    static bool fill(Sample &s, uint32_t size, uint8_t octet) { return fillOctets(&s.payload, size, octet, BOUND); }
    static void number(Sample &s, uint64_t seq, int64_t nowNs)
    {
        s.seq = seq;
        s.stampNs = nowNs;
    }
    static uint64_t seqOf(const Sample &s) { return s.seq; }
    static uint32_t bytesOf(const Sample &s) { return s.payload.length; }
};

/* The tool's own topics and type (PerfTypes.h). */
struct OwnFormat
    : StampedPayloadOps<examples_PerfSample, examples_PerfSampleTypeSupport_register_type,
                        examples_PerfSampleTypeSupport_create_data, examples_PerfSampleTypeSupport_delete_data,
                        examples_PerfSampleTypeSupport_copy_data, EXAMPLES_PERF_PAYLOAD_MAX> {
    static constexpr const char *TYPE = "PerfSample";
    /* The topics, [best effort, reliable]. */
    static constexpr const char *DATA[2] = {"PerfData", "PerfData"};
    static constexpr const char *PING[2] = {"PerfPing", "PerfPing"};
    static constexpr const char *PONG[2] = {"PerfPong", "PerfPong"};
    static bool registerType(zephc::Participant &p) { return registerAs(p, TYPE); }
};

/* Samples above 64 KiB: the own format's topics and roles with
 * PerfLargeSample on "PerfLargeData" (PerfTypes.h). */
struct LargeFormat
    : StampedPayloadOps<examples_PerfLargeSample, examples_PerfLargeSampleTypeSupport_register_type,
                        examples_PerfLargeSampleTypeSupport_create_data,
                        examples_PerfLargeSampleTypeSupport_delete_data,
                        examples_PerfLargeSampleTypeSupport_copy_data, EXAMPLES_PERF_LARGE_PAYLOAD_MAX> {
    static constexpr const char *TYPE = "PerfLargeSample";
    static constexpr const char *DATA[2] = {"PerfLargeData", "PerfLargeData"};
    static constexpr const char *PING[2] = {"PerfLargePing", "PerfLargePing"};
    static constexpr const char *PONG[2] = {"PerfLargePong", "PerfLargePong"};
    static bool registerType(zephc::Participant &p) { return registerAs(p, TYPE); }
};

/* Cyclone DDS ddsperf's KS topics, as its endpoints announce them: type
 * "KeyedSeq" (seq, keyval the key, baggage), data on "DDSPerfRDataKS",
 * pings on "DDSPerfRPingKS" in the default partition, and echoes on
 * "DDSPerfRPongKS" in the partition named after the pinging participant's
 * GUID (pingPartition), written with the ping's source time, which
 * ddsperf's ping times its round trip from and finds its ping by; best
 * effort, "DDSPerfUDataKS", "DDSPerfUPingKS" and "DDSPerfUPongKS". All
 * samples of key 0. */
struct DdsperfFormat {
    using Sample = examples_KeyedSeq;
    static constexpr const char *TYPE = "KeyedSeq";
    static constexpr const char *DATA[2] = {"DDSPerfUDataKS", "DDSPerfRDataKS"};
    static constexpr const char *PING[2] = {"DDSPerfUPingKS", "DDSPerfRPingKS"};
    static constexpr const char *PONG[2] = {"DDSPerfUPongKS", "DDSPerfRPongKS"};
    static constexpr bool ECHO_STAMP = true;
    static bool registerType(zephc::Participant &p)
    {
        return examples_KeyedSeqTypeSupport_register_type(DDS_DomainParticipant_of(&p), TYPE) == DDS_RETCODE_OK;
    }
    static Sample *create() { return examples_KeyedSeqTypeSupport_create_data(); }
    static void destroy(Sample *s) { examples_KeyedSeqTypeSupport_delete_data(s); }
    static bool copy(Sample *to, const Sample *from)
    {
        return examples_KeyedSeqTypeSupport_copy_data(to, from) == DDS_RETCODE_OK;
    }
    /* size: the whole sample's, as ddsperf's (at least the fixed part). */
    static bool fill(Sample &s, uint32_t size, uint8_t octet)
    {
        return fillOctets(&s.baggage, size - EXAMPLES_KEYED_SEQ_FIXED, octet);
    }
    static void number(Sample &s, uint64_t seq, int64_t) { s.seq = (uint32_t)seq; }
    static uint64_t seqOf(const Sample &s) { return s.seq; }
    static uint32_t bytesOf(const Sample &s) { return EXAMPLES_KEYED_SEQ_FIXED + s.baggage.length; }
};

/* A sample of a format's type, made and freed by its type support. */
template <typename F>
struct SampleDeleter {
    void operator()(typename F::Sample *s) const { F::destroy(s); }
};
template <typename F>
using SamplePtr = std::unique_ptr<typename F::Sample, SampleDeleter<F>>;

/* The partition ddsperf's ping reads its echoes in: its participant's
 * GUID, the prefix's three words and the participant's entity id in hex. */
std::string pingPartition(const zephc::GuidPrefix &prefix)
{
    char name[40];
    snprintf(name, sizeof(name), "%08x_%08x_%08x_000001c1", prefix.hostId, prefix.appId, prefix.instanceId);
    return name;
}

/* The user data ddsperf's participants announce and look for in their
 * peers' ("DDSPerf:" a 1 for a participant that subscribes to the data
 * topic, else 0, ":" its process id ":" its host name): ddsperf keeps
 * only peers that announce it, and answers and counts the samples of no
 * other participant. */
std::vector<uint8_t> ddsperfUserData(bool subscribes)
{
    char host[256] = "localhost";
    (void)gethostname(host, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';
    char text[320];
    const int n = snprintf(text, sizeof(text), "DDSPerf:%d:%d:%s", subscribes ? 1 : 0, (int)getpid(), host);
    const size_t length = std::min(sizeof(text) - 1, (size_t)std::max(n, 0));
    return std::vector<uint8_t>(text, text + length);
}

/* A participant with the type and the topics. */
template <typename F>
struct Side {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *data = nullptr;
    zephc::Topic *ping = nullptr;
    zephc::Topic *pong = nullptr;

    bool start(const Settings &s)
    {
        participant = zephc::Participant::create(s.options);
        if (participant == nullptr || !F::registerType(*participant)) return false;
        data = participant->createTopic(F::DATA[s.reliable], F::TYPE);
        ping = participant->createTopic(F::PING[s.reliable], F::TYPE);
        pong = participant->createTopic(F::PONG[s.reliable], F::TYPE);
        return data != nullptr && ping != nullptr && pong != nullptr;
    }
};

/* ---- Throughput ---------------------------------------------------------------- */

struct Counter {
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> nextSeq{0};
    std::atomic<int64_t> firstNs{0};
    std::atomic<int64_t> lastNs{0};

    /* Counts one sample. The main thread only reads the counters (relaxed:
     * figures, not synchronisation); the first time is set once. Lost:
     * the numbers skipped after the first sample (a publisher that wrote
     * before this reader matched, as ddsperf's does, skips none). */
    void add(uint64_t seq, uint32_t size)
    {
        const int64_t now = nowNs();
        uint64_t expected = nextSeq.load(std::memory_order_relaxed);
        if (firstNs.load(std::memory_order_relaxed) == 0) {
            int64_t zero = 0;
            firstNs.compare_exchange_strong(zero, now, std::memory_order_relaxed);
            expected = seq;
        }
        lastNs.store(now, std::memory_order_relaxed);
        if (seq > expected) lost.fetch_add(seq - expected, std::memory_order_relaxed);
        nextSeq.store(seq + 1, std::memory_order_relaxed);
        samples.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(size, std::memory_order_relaxed);
    }
};

template <typename F>
zephc::Reader *createCountingReader(Side<F> &side, const Settings &s, Counter *counter)
{
    return side.participant->createReader(side.data, dataQos(s), [counter](zephc::Reader &r) {
        r.take([counter](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            const auto &sample = *static_cast<const typename F::Sample *>(data);
            counter->add(F::seqOf(sample), F::bytesOf(sample));
        });
    });
}

template <typename F>
bool publish(zephc::Writer &writer, const Settings &s)
{
    if (!writer.waitForMatch(1, MATCH_WAIT)) {
        fprintf(stderr, "zephc_perf: no subscriber matched\n");
        return false;
    }
    std::this_thread::sleep_for(SETTLE);
    SamplePtr<F> sample(F::create());
    if (sample == nullptr || !F::fill(*sample, s.size, 0x5A)) {
        fprintf(stderr, "zephc_perf: could not make the sample\n");
        return false;
    }
    const int64_t endNs = nowNs() + s.seconds * 1000000000LL;
    uint64_t seq = 0;
    /* One clock reading per write: the stamp and the end test. */
    for (int64_t now = nowNs(); !examples::g_stop.load() && now < endNs; now = nowNs()) {
        F::number(*sample, seq, now);
        if (writer.write(sample.get())) ++seq;
    }
    (void)writer.flush();
    printf("pub size=%u reliability=%s written=%llu\n", s.size, reliabilityName(s), (unsigned long long)seq);
    fflush(stdout);
    return true;
}

/* Counts until the publisher has been quiet for a second after data came
 * (or the deadline), then prints the rate over the span data came in. */
bool reportThroughput(zephc::Reader &reader, const Settings &s, Counter &counter)
{
    if (!reader.waitForMatch(1, MATCH_WAIT)) {
        fprintf(stderr, "zephc_perf: no publisher matched\n");
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(s.seconds) + MATCH_WAIT;
    while (!examples::g_stop.load() && Clock::now() < deadline) {
        const int64_t last = counter.lastNs.load();
        if (last != 0 && nowNs() - last > 1000000000LL) break;
        std::this_thread::sleep_for(50ms);
    }
    const double seconds = (double)(counter.lastNs.load() - counter.firstNs.load()) / 1e9;
    if (counter.samples.load() == 0 || seconds <= 0) {
        fprintf(stderr, "zephc_perf: no data\n");
        return false;
    }
    const double rate = (double)counter.samples.load() / seconds;
    printf("throughput size=%u reliability=%s samples=%llu seconds=%.3f samples_per_s=%.0f mb_per_s=%.3f lost=%llu\n",
           s.size, reliabilityName(s), (unsigned long long)counter.samples.load(), seconds, rate,
           (double)counter.bytes.load() / seconds / 1e6, (unsigned long long)counter.lost.load());
    fflush(stdout);
    return true;
}

/* ---- Latency -------------------------------------------------------------------- */

/* The ping side. The next ping is written from the echo reader's
 * data-available callback, on the receive thread that took the echo, so
 * that a round trip is the middleware's path alone, with no hand-over to
 * another thread of this program in it; the main thread sends the first
 * ping, sends the next one again when an echo has not come for RESEND_AFTER
 * (a ping or pong lost, best effort), and stops the exchange at the end.
 * The receive thread takes lock inside the middleware's exclusive area,
 * so the main thread sets its ping under lock but writes it after leaving
 * lock (from its own copy): a write under lock would wait for that area
 * while the receive thread waits for lock. */
template <typename F>
struct Pinger {
    std::mutex lock;
    zephc::Writer *writer = nullptr;
    SamplePtr<F> sample;
    SamplePtr<F> mainSample; /* the main thread's copy */
    bool running = false;
    uint64_t seq = 0; /* of the ping in flight */
    int64_t sentNs = 0;
    std::vector<int64_t> rounds;
    std::atomic<uint64_t> answered{0};

    /* Sends ping next; lock held (the receive thread's sends). */
    void sendHeld(uint64_t next)
    {
        seq = next;
        sentNs = nowNs();
        F::number(*sample, next, sentNs);
        (void)writer->write(sample.get());
    }
    /* Sends the first ping, or again the one after the ping in flight, from
     * the main thread; lock not held. */
    void sendFromMain(bool again)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            seq = again ? seq + 1 : 0;
            sentNs = nowNs();
            F::number(*sample, seq, sentNs);
            (void)F::copy(mainSample.get(), sample.get());
        }
        (void)writer->write(mainSample.get());
    }
    void onEcho(uint64_t echoed)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!running || echoed != F::seqOf(*sample)) return;
        rounds.push_back(nowNs() - sentNs);
        answered.fetch_add(1, std::memory_order_relaxed);
        sendHeld(seq + 1);
    }
};

/* ddsperf's topics: the echo reader reads in the partition named after
 * its participant, where ddsperf's pong writes the echoes for it. */
template <typename F>
zephc::Reader *createEchoReader(Side<F> &side, const Settings &s, Pinger<F> *pinger)
{
    zephc::EndpointQos qos = roundTripQos(s, true);
    if (s.ddsperf) qos.partition = {pingPartition(side.participant->guidPrefix())};
    return side.participant->createReader(side.pong, qos, [pinger](zephc::Reader &r) {
        r.take([pinger](const zephc::SampleInfo &info, const void *data) {
            if (info.validData) pinger->onEcho(F::seqOf(*static_cast<const typename F::Sample *>(data)));
        });
    });
}

/* The pong's echo writer. ddsperf's topics: in every partition ("*"), so
 * that it meets the echo reader of every pinging participant (each in a
 * partition of its own). */
template <typename F>
zephc::Writer *createEchoWriter(Side<F> &side, const Settings &s)
{
    zephc::EndpointQos qos = roundTripQos(s, false);
    if (s.ddsperf) qos.partition = {"*"};
    return side.participant->createWriter(side.pong, qos);
}

/* The pong side: every ping is written back on the pong topic, from the
 * receive thread. With ddsperf's topics the echo carries the ping's
 * source time exactly as it came, which ddsperf's ping finds its ping
 * by: ddsperf writes its nanoseconds rounded up to the wire's units of
 * 2^-32 s, SampleInfo reads them rounded up again (one above ddsperf's,
 * unless exact), and Writer::write rounds the nanosecond below up, back
 * to the ping's own units. */
template <typename F>
zephc::Reader *createPonger(Side<F> &side, const Settings &s, zephc::Writer *back)
{
    return side.participant->createReader(side.ping, roundTripQos(s, false), [back](zephc::Reader &r) {
        r.take([back](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            if (F::ECHO_STAMP && info.sourceTimestampNs >= 0) {
                (void)back->write(data, info.sourceTimestampNs - 1);
            } else {
                (void)back->write(data);
            }
        });
    });
}

template <typename F>
bool ping(zephc::Writer &writer, zephc::Reader &echoReader, const Settings &s, Pinger<F> &pinger)
{
    if (!writer.waitForMatch(1, MATCH_WAIT) || !echoReader.waitForMatch(1, MATCH_WAIT)) {
        fprintf(stderr, "zephc_perf: no pong matched\n");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(pinger.lock);
        pinger.writer = &writer;
        pinger.sample.reset(F::create());
        pinger.mainSample.reset(F::create());
        if (pinger.sample == nullptr || pinger.mainSample == nullptr || !F::fill(*pinger.sample, s.size, 0xA5)) {
            fprintf(stderr, "zephc_perf: could not make the samples\n");
            return false;
        }
        pinger.rounds.reserve(1u << 20);
        pinger.running = true;
    }
    pinger.sendFromMain(false);
    const auto countFrom = Clock::now() + WARMUP;
    const auto end = countFrom + std::chrono::seconds(s.seconds);
    bool counting = false;
    uint64_t seen = 0;
    auto progress = Clock::now();
    for (auto now = progress; !examples::g_stop.load() && now < end; now = Clock::now()) {
        if (!counting && now >= countFrom) {
            std::lock_guard<std::mutex> hold(pinger.lock);
            pinger.rounds.clear();
            counting = true;
        }
        const auto next = counting ? end : countFrom;
        std::this_thread::sleep_for(std::min<Clock::duration>(next - now, RESEND_AFTER / 2));
        const uint64_t answered = pinger.answered.load(std::memory_order_relaxed);
        if (answered != seen) {
            seen = answered;
            progress = Clock::now();
        } else if (Clock::now() - progress >= RESEND_AFTER) {
            pinger.sendFromMain(true);
            progress = Clock::now();
        }
    }
    std::vector<int64_t> rounds;
    {
        std::lock_guard<std::mutex> hold(pinger.lock);
        pinger.running = false;
        rounds.swap(pinger.rounds);
    }
    if (rounds.empty()) {
        fprintf(stderr, "zephc_perf: no round trip\n");
        return false;
    }
    std::sort(rounds.begin(), rounds.end());
    const int64_t median = rounds[rounds.size() / 2];
    const int64_t p99 = rounds[std::min(rounds.size() - 1, rounds.size() * 99 / 100)];
    printf("latency size=%u reliability=%s count=%zu median_us=%.1f p99_us=%.1f\n", s.size, reliabilityName(s),
           rounds.size(), (double)median / 1e3, (double)p99 / 1e3);
    fflush(stdout);
    return true;
}

/* Echoes until stopped, or until the pinger has gone after having come. */
bool pong(zephc::Reader *reader)
{
    if (reader == nullptr || !reader->waitForMatch(1, MATCH_WAIT)) return false;
    while (!examples::g_stop.load() && reader->subscriptionMatched().current > 0) std::this_thread::sleep_for(50ms);
    return true;
}

/* ---- Roles ----------------------------------------------------------------------- */

/* pub or sub on the participant. */
template <typename F>
int runThroughputRole(Side<F> &side, const Settings &s, Counter &counter)
{
    if (s.role == "pub") {
        zephc::Writer *w = side.participant->createWriter(side.data, publisherQos(s));
        return w != nullptr && publish<F>(*w, s) ? 0 : 1;
    }
    zephc::Reader *r = createCountingReader(side, s, &counter);
    return r != nullptr && reportThroughput(*r, s, counter) ? 0 : 1;
}

template <typename F>
int runRole(const Settings &s)
{
    /* Before the participant: what its callbacks use outlives it. */
    Counter counter;
    Pinger<F> pinger;
    Side<F> side;
    if (!side.start(s)) {
        fprintf(stderr, "zephc_perf: could not start the participant\n");
        return 1;
    }
    /* ddsperf's processes each have the four round-trip endpoints, and a
     * ddsperf ping waits for the echoes of the peers that match all four
     * alone: with its topics every role makes them (a ping answers pings
     * too; a pong's ping writer writes nothing). */
    const bool all = s.ddsperf;
    zephc::Writer *pingWriter = nullptr;
    zephc::Reader *echoReader = nullptr;
    zephc::Reader *ponger = nullptr;
    if (all || s.role == "ping") {
        pingWriter = side.participant->createWriter(side.ping, roundTripQos(s, false));
        echoReader = createEchoReader(side, s, &pinger);
        if (pingWriter == nullptr || echoReader == nullptr) return 1;
    }
    if (all || s.role == "pong") {
        zephc::Writer *back = createEchoWriter(side, s);
        ponger = back != nullptr ? createPonger(side, s, back) : nullptr;
        if (ponger == nullptr) return 1;
    }
    if (s.role == "ping") return ping(*pingWriter, *echoReader, s, pinger) ? 0 : 1;
    if (s.role == "pong") return pong(ponger) ? 0 : 1;
    return runThroughputRole(side, s, counter);
}

/* Both ends in this process, two participants that discover each other
 * as two processes would (the intra-process transport carries their
 * traffic unless --transports leaves it out). */
template <typename F>
int runSelf(const Settings &s)
{
    Counter counter;
    Pinger<F> echoes;
    Side<F> a, b;
    if (!a.start(s) || !b.start(s)) return 1;
    zephc::Writer *w = a.participant->createWriter(a.data, publisherQos(s));
    zephc::Reader *r = createCountingReader(b, s, &counter);
    if (w == nullptr || r == nullptr) return 1;
    std::thread sub([&] { (void)reportThroughput(*r, s, counter); });
    const bool published = publish<F>(*w, s);
    sub.join();
    zephc::Writer *pinger = a.participant->createWriter(a.ping, roundTripQos(s, false));
    zephc::Reader *echo = createEchoReader(a, s, &echoes);
    zephc::Writer *back = createEchoWriter(b, s);
    zephc::Reader *ponger = back != nullptr ? createPonger(b, s, back) : nullptr;
    if (pinger == nullptr || echo == nullptr || ponger == nullptr || !back->waitForMatch(1, MATCH_WAIT) ||
        !ponger->waitForMatch(1, MATCH_WAIT)) {
        return 1;
    }
    return published && counter.samples.load() > 0 && ping(*pinger, *echo, s, echoes) ? 0 : 1;
}

/* The text of --help, also printed on a wrong argument. */
void printHelp(FILE *to)
{
    fprintf(to,
            "usage: zephc_perf --role pub|sub|ping|pong|self [--size BYTES] [--reliability reliable|best-effort]\n"
            "                  [--batch on|off] [--seconds N] [--domain N] [--address ADDRESS] [--peer ADDRESS]...\n"
            "                  [--no-multicast]\n"
            "                  [--transports udpv4|shmem|intra|all[,...]] [--topics own|ddsperf]\n"
            "  --transports  the transports the participants install (default all: a peer on this host is\n"
            "        reached over shared memory, one in this process within it, others over UDPv4)\n"
            "  pub   writes samples of --size bytes on PerfData (above 65536, up to 1048576: PerfLargeData)\n"
            "        as fast as it can for --seconds (--batch on:\n"
            "        in batches of up to %d bytes, flushed %lld us after their first sample; off: one per\n"
            "        datagram)\n"
            "  sub   counts them and prints throughput ... samples_per_s=X mb_per_s=Y lost=L\n"
            "  ping  writes one sample on PerfPing, waits for its echo on PerfPong, and writes the next one\n"
            "        from the listener that takes the echo, on the receive thread (one ping in flight; sent\n"
            "        again after %lld ms without an echo); prints latency ... median_us=M p99_us=P over the\n"
            "        round trips of --seconds after %lld s of warm-up, each timed from the clock reading just\n"
            "        before the ping's write to the one as the listener's take hands over the echo (whole\n"
            "        round trips)\n"
            "  pong  writes every ping back on PerfPong from the listener that takes it, on the receive thread\n"
            "  self  pub and sub, then ping and pong, in this process\n"
            "  --topics ddsperf  Cyclone DDS ddsperf's topics and type (KeyedSeq on DDSPerfRDataKS,\n"
            "        DDSPerfRPingKS and DDSPerfRPongKS), to run each role against ddsperf's; --size is then\n"
            "        the whole sample's (at least 12) and --batch defaults to off\n"
            "Per round trip each side takes one sample and writes one from its listener: no wait-set, no\n"
            "hand-over to another thread, no copy beyond the take's and the write's own.\n"
            "Production QoS. ping and pong never batch; their writers and pong's reader keep the last sample,\n"
            "ping's reader keeps all, as ddsperf's ping and pong do.\n",
            (int)BATCH_BYTES, (long long)BATCH_FLUSH.count(), (long long)RESEND_AFTER.count(),
            (long long)WARMUP.count());
}

bool parse(int argc, char **argv, Settings *s)
{
    std::vector<std::pair<std::string, std::string>> rest;
    long long size = 0;
    if (!examples::parseCommon(argc, argv, &s->options, &rest) ||
        !examples::numberArg(rest, "size", 64, 0, EXAMPLES_PERF_LARGE_PAYLOAD_MAX, &size) ||
        !examples::numberArg(rest, "seconds", 5, 1, 3600, &s->seconds)) {
        return false;
    }
    s->size = (uint32_t)size;
    s->role = examples::textArg(rest, "role", "");
    const std::string topics = examples::textArg(rest, "topics", "own");
    s->ddsperf = topics == "ddsperf";
    if (s->ddsperf) {
        s->options.userData = ddsperfUserData(s->role == "sub" || s->role == "self");
        /* As ddsperf's own: its endpoints meet other processes' alone. */
        s->options.matchOwnEndpoints = false;
    }
    const std::string reliability = examples::textArg(rest, "reliability", "reliable");
    s->reliable = reliability == "reliable";
    const std::string batch = examples::textArg(rest, "batch", s->ddsperf ? "off" : "on");
    s->batch = batch == "on";
    const bool roleKnown =
        s->role == "pub" || s->role == "sub" || s->role == "ping" || s->role == "pong" || s->role == "self";
    if (!roleKnown || (!s->reliable && reliability != "best-effort") || (!s->batch && batch != "off") ||
        (!s->ddsperf && topics != "own") || (s->ddsperf && s->size < EXAMPLES_KEYED_SEQ_FIXED) ||
        (s->ddsperf && s->size > EXAMPLES_PERF_PAYLOAD_MAX)) {
        printHelp(stderr);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printHelp(stdout);
        return 0;
    }
    Settings s;
    if (!parse(argc, argv, &s)) return 2;
    examples::installStopHandlers();
    if (s.ddsperf) return s.role == "self" ? runSelf<DdsperfFormat>(s) : runRole<DdsperfFormat>(s);
    if (s.size > EXAMPLES_PERF_PAYLOAD_MAX) return s.role == "self" ? runSelf<LargeFormat>(s) : runRole<LargeFormat>(s);
    return s.role == "self" ? runSelf<OwnFormat>(s) : runRole<OwnFormat>(s);
}
