/* zephc_perf: one-way throughput and round-trip latency between two
 * processes (or, --role self, two participants of one process matched by
 * hand), with production settings.
 *
 *     zephc_perf --role pub|sub|ping|pong|self [--size BYTES] [--reliability reliable|best-effort]
 *                [--seconds N] [--domain N] [--peer ADDRESS]... [--no-multicast]
 *
 * pub writes PerfSample samples of --size payload bytes on "PerfData" as
 * fast as the writer takes them (reliable: keep all, blocking while 1000
 * are unacknowledged; best effort: keep last 1); sub counts them and prints
 *     throughput size=S reliability=R samples=N seconds=T samples_per_s=X mb_per_s=Y lost=L
 * ping writes one sample on "PerfPing" and waits for pong to echo it on
 * "PerfPong", again and again; ping prints
 *     latency size=S reliability=R count=N median_us=M p99_us=P
 * Each side waits up to 30 s for its peer. self runs pub and sub, then
 * ping and pong, in this process. Exit status 0 when a result was
 * printed. */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ExampleArgs.h"
#include "ExampleTypes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto MATCH_WAIT = 30s;
constexpr int32_t RELIABLE_WINDOW = 1000;

struct Settings {
    zephc::ParticipantOptions options;
    std::string role;
    uint32_t size = 64;
    bool reliable = true;
    long long seconds = 5;
};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

zephc::EndpointQos qosOf(const Settings &s)
{
    zephc::EndpointQos qos;
    if (s.reliable) {
        qos.reliability = zephc::Reliability::Reliable;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.maxSamples = RELIABLE_WINDOW;
        qos.maxSamplesPerInstance = RELIABLE_WINDOW;
    } else {
        qos.reliability = zephc::Reliability::BestEffort;
        qos.history = zephc::HistoryKind::KeepLast;
        qos.historyDepth = 1;
    }
    return qos;
}

const char *reliabilityName(const Settings &s) { return s.reliable ? "reliable" : "best-effort"; }

/* A participant with the type and the topics. */
struct Side {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *data = nullptr;
    zephc::Topic *ping = nullptr;
    zephc::Topic *pong = nullptr;

    bool start(const zephc::ParticipantOptions &options)
    {
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("PerfSample", examples::perfSamplePlugin())) {
            return false;
        }
        data = participant->createTopic("PerfData", "PerfSample");
        ping = participant->createTopic("PerfPing", "PerfSample");
        pong = participant->createTopic("PerfPong", "PerfSample");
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

    void add(const examples::PerfSample &s)
    {
        const int64_t now = nowNs();
        int64_t zero = 0;
        firstNs.compare_exchange_strong(zero, now);
        lastNs.store(now);
        const uint64_t expected = nextSeq.load();
        if (s.seq > expected) lost.fetch_add(s.seq - expected);
        nextSeq.store(s.seq + 1);
        samples.fetch_add(1);
        bytes.fetch_add(s.size);
    }
};

zephc::Reader *createCountingReader(Side &side, zephc::Topic *topic, const Settings &s, Counter *counter)
{
    return side.participant->createReader(topic, qosOf(s), [counter](zephc::Reader &r) {
        r.take([counter](const zephc::SampleInfo &info, const void *data) {
            if (info.validData) counter->add(*static_cast<const examples::PerfSample *>(data));
        });
    });
}

bool publish(zephc::Writer &writer, const Settings &s)
{
    if (!writer.waitForMatch(1, MATCH_WAIT)) {
        fprintf(stderr, "zephc_perf: no subscriber matched\n");
        return false;
    }
    auto sample = std::make_unique<examples::PerfSample>();
    sample->size = s.size;
    memset(sample->payload, 0x5A, s.size);
    const auto end = Clock::now() + std::chrono::seconds(s.seconds);
    uint64_t seq = 0;
    while (!examples::g_stop.load() && Clock::now() < end) {
        sample->seq = seq;
        sample->stampNs = nowNs();
        if (writer.write(sample.get())) ++seq;
    }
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

struct Echoes {
    std::mutex lock;
    std::condition_variable arrived;
    uint64_t lastSeq = UINT64_MAX;
};

zephc::Reader *createEchoReader(Side &side, const Settings &s, Echoes *echoes)
{
    return side.participant->createReader(side.pong, qosOf(s), [echoes](zephc::Reader &r) {
        r.take([echoes](const zephc::SampleInfo &info, const void *data) {
            if (!info.validData) return;
            std::lock_guard<std::mutex> hold(echoes->lock);
            echoes->lastSeq = static_cast<const examples::PerfSample *>(data)->seq;
            echoes->arrived.notify_all();
        });
    });
}

/* The pong side: every ping is written back on the pong topic, from the
 * receive thread. */
zephc::Reader *createPonger(Side &side, const Settings &s, zephc::Writer *back)
{
    return side.participant->createReader(side.ping, qosOf(s), [back](zephc::Reader &r) {
        r.take([back](const zephc::SampleInfo &info, const void *data) {
            if (info.validData) (void)back->write(data);
        });
    });
}

bool ping(zephc::Writer &writer, zephc::Reader &echoReader, const Settings &s, Echoes &echoes)
{
    if (!writer.waitForMatch(1, MATCH_WAIT) || !echoReader.waitForMatch(1, MATCH_WAIT)) {
        fprintf(stderr, "zephc_perf: no pong matched\n");
        return false;
    }
    auto sample = std::make_unique<examples::PerfSample>();
    sample->size = s.size;
    memset(sample->payload, 0xA5, s.size);
    std::vector<int64_t> rounds;
    const auto end = Clock::now() + std::chrono::seconds(s.seconds);
    for (uint64_t seq = 0; !examples::g_stop.load() && Clock::now() < end; ++seq) {
        sample->seq = seq;
        const int64_t sent = nowNs();
        if (!writer.write(sample.get())) continue;
        std::unique_lock<std::mutex> hold(echoes.lock);
        /* A lost ping or pong (best effort) is given up after 200 ms. */
        if (echoes.arrived.wait_for(hold, 200ms, [&] { return echoes.lastSeq == seq; })) {
            rounds.push_back(nowNs() - sent);
        }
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
bool pong(Side &side, zephc::Writer &back, const Settings &s)
{
    zephc::Reader *reader = createPonger(side, s, &back);
    if (reader == nullptr || !reader->waitForMatch(1, MATCH_WAIT)) return false;
    while (!examples::g_stop.load() && reader->subscriptionMatched().current > 0) std::this_thread::sleep_for(50ms);
    return true;
}

/* ---- Roles ----------------------------------------------------------------------- */

int runRole(const Settings &s)
{
    Side side;
    if (!side.start(s.options)) {
        fprintf(stderr, "zephc_perf: could not start the participant\n");
        return 1;
    }
    if (s.role == "pub") {
        zephc::Writer *w = side.participant->createWriter(side.data, qosOf(s));
        return w != nullptr && publish(*w, s) ? 0 : 1;
    }
    if (s.role == "sub") {
        Counter counter;
        zephc::Reader *r = createCountingReader(side, side.data, s, &counter);
        return r != nullptr && reportThroughput(*r, s, counter) ? 0 : 1;
    }
    if (s.role == "ping") {
        Echoes echoes;
        zephc::Writer *w = side.participant->createWriter(side.ping, qosOf(s));
        zephc::Reader *r = createEchoReader(side, s, &echoes);
        return w != nullptr && r != nullptr && ping(*w, *r, s, echoes) ? 0 : 1;
    }
    zephc::Writer *back = side.participant->createWriter(side.pong, qosOf(s));
    return back != nullptr && pong(side, *back, s) ? 0 : 1;
}

/* Both ends in this process, matched by hand. */
int runSelf(Settings s)
{
    s.options.discovery = zephc::DiscoveryMode::Manual;
    Side a, b;
    if (!a.start(s.options) || !b.start(s.options)) return 1;
    Counter counter;
    zephc::Writer *w = a.participant->createWriter(a.data, qosOf(s));
    zephc::Reader *r = createCountingReader(b, b.data, s, &counter);
    if (w == nullptr || r == nullptr || !b.participant->assertRemote(w->announcement()) ||
        !a.participant->assertRemote(r->announcement())) {
        return 1;
    }
    std::thread sub([&] { (void)reportThroughput(*r, s, counter); });
    const bool published = publish(*w, s);
    sub.join();
    Echoes echoes;
    zephc::Writer *pinger = a.participant->createWriter(a.ping, qosOf(s));
    zephc::Reader *echo = createEchoReader(a, s, &echoes);
    zephc::Writer *back = b.participant->createWriter(b.pong, qosOf(s));
    zephc::Reader *ponger = back != nullptr ? createPonger(b, s, back) : nullptr;
    if (pinger == nullptr || echo == nullptr || ponger == nullptr ||
        !b.participant->assertRemote(pinger->announcement()) || !a.participant->assertRemote(ponger->announcement()) ||
        !a.participant->assertRemote(back->announcement()) || !b.participant->assertRemote(echo->announcement()) ||
        !back->waitForMatch(1, MATCH_WAIT) || !ponger->waitForMatch(1, MATCH_WAIT)) {
        return 1;
    }
    return published && counter.samples.load() > 0 && ping(*pinger, *echo, s, echoes) ? 0 : 1;
}

bool parse(int argc, char **argv, Settings *s)
{
    std::vector<std::pair<std::string, std::string>> rest;
    long long size = 0;
    if (!examples::parseCommon(argc, argv, &s->options, &rest) ||
        !examples::numberArg(rest, "size", 64, 0, examples::PERF_PAYLOAD_MAX, &size) ||
        !examples::numberArg(rest, "seconds", 5, 1, 3600, &s->seconds)) {
        return false;
    }
    s->size = (uint32_t)size;
    s->role = examples::textArg(rest, "role", "");
    const std::string reliability = examples::textArg(rest, "reliability", "reliable");
    s->reliable = reliability == "reliable";
    const bool roleKnown =
        s->role == "pub" || s->role == "sub" || s->role == "ping" || s->role == "pong" || s->role == "self";
    if (!roleKnown || (!s->reliable && reliability != "best-effort")) {
        fprintf(stderr,
                "usage: zephc_perf --role pub|sub|ping|pong|self [--size BYTES] "
                "[--reliability reliable|best-effort] [--seconds N] [--domain N] [--peer ADDRESS]...\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    if (!parse(argc, argv, &s)) return 2;
    examples::installStopHandlers();
    return s.role == "self" ? runSelf(s) : runRole(s);
}
