/* More rows of samples crossing two processes through the service on both
 * sides (PsTwoProcessSide.h): a writer peer and a reader peer, each a
 * participant with its service whose endpoint is created and enabled
 * through the service, each asserting the other's endpoint by hand (no
 * discovery). The test process only starts the peers and passes their
 * orders on (pipes): the reader reports it is matched and listening, the
 * writer then writes; the reader reports it has what it waits for, the
 * writer then stops; once the writer is gone the reader makes its last
 * checks and exits with its verdict.
 *
 * The rows: a keyed topic (instances written in turn) and a topic without
 * key, best-effort and reliable keep-all, over UDPv4 on loopback and
 * over a veth pair between two network namespaces whose input hooks drop a
 * fifth of the datagrams (LossyVethPair.h; skipped without the rights).
 *
 * The transport's datagrams are at most PSTR_MESSAGE_SIZE_MAX bytes, and
 * every PSTR_FRAGMENTED_EVERY-th write carries a tail larger than that: it
 * crosses in fragments, which a lossy reliable row repairs and a lossy
 * best-effort row loses whole. Both endpoints take the protocol timing
 * every participant of the API takes (commend/facade/ReliabilityDefaults.h),
 * so a lost repair waits for a HEARTBEAT of milliseconds, not seconds.
 *
 * What the reader checks of every taken sample: the bytes are as written
 * (a fragmented write's tail with them),
 * its publication sequence number is its write's number, nothing is taken
 * twice, and the order holds (per instance for a keyed reader, whose take
 * groups samples by instance; overall for a reader without key). A keyed
 * reader's instance handle carries the sample's key, and the reader gives
 * that key back for the handle. Reliable: every write arrives, no sample
 * is reported lost. Best-effort: what did not arrive between the first and
 * the last sample taken is what the sample-lost status reports. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "PsKeyedReaderPeer.h"
#include "PsTwoProcessSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsWriter.h"
#include "support/LossyVethPair.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

namespace {

/* ROLE, KEYED, RELIABLE, SAMPLES, OWN_PORT, PEER_PORT, OWN_ADDRESS,
 * PEER_ADDRESS, ORDERS_IN and ORDERS_OUT of a peer. */
const pstwoside::PeerEnv PSTR_ENV{"ZEPH_PSTR"};
constexpr const char *PSTR_TOPIC = "TwoProcessRows";

const MIGRtpsGuid PSTR_WRITER_PARTICIPANT = {0x01C5AA21u, 0x00000021u, 0x00000001u, 0x000001C1u};
const MIGRtpsGuid PSTR_READER_PARTICIPANT = {0x01C5E221u, 0x00000022u, 0x00000001u, 0x000001C1u};
/* The instances of a keyed run, written in turn. */
constexpr uint32_t PSTR_INSTANCES = 8;
constexpr unsigned char PSTR_MARK = 0x5A;

/* The largest datagram either side's transport sends; every n-th write
 * (the row's fragmentedEvery, PSTR_FRAGMENTED_EVERY by default; 0 for
 * none) carries PSTR_TAIL bytes after its six, so that it goes out in
 * fragments. A peer learns n from its environment (FRAGMENTED_EVERY). */
constexpr int32_t PSTR_MESSAGE_SIZE_MAX = 16384;
constexpr uint32_t PSTR_TAIL = 20000;
constexpr uint32_t PSTR_FRAGMENTED_EVERY = 200;
uint32_t pstrFragmentedEvery = PSTR_FRAGMENTED_EVERY;

/* How long the reader waits for the run. */
constexpr std::chrono::seconds PSTR_RUN_LIMIT{200};

/* Orders between the peers, through the test process. */
constexpr char PSTR_READY = 'R'; /* reader: matched and listening */
constexpr char PSTR_GO = 'G';    /* to the writer: write */
constexpr char PSTR_HAVE = 'H';  /* reader: has what it waits for */
constexpr char PSTR_STOP = 'S';  /* to the writer: stop and exit */
constexpr char PSTR_GONE = 'X';  /* to the reader: the writer exited */

/* Exit codes of the peers. */
constexpr int PSTR_EXIT_OK = 0;
constexpr int PSTR_EXIT_SETUP = 3;
constexpr int PSTR_EXIT_NOT_MATCHED = 4;
constexpr int PSTR_EXIT_NO_ORDERS = 5;
constexpr int PSTR_EXIT_TOO_FEW = 6;
constexpr int PSTR_EXIT_WRONG_SAMPLE = 7; /* bytes, key, handle or sequence number not as written */
constexpr int PSTR_EXIT_OUT_OF_ORDER = 8;
constexpr int PSTR_EXIT_TWICE = 9;
constexpr int PSTR_EXIT_LOST = 10; /* the lost samples are not what the status reports */
constexpr int PSTR_EXIT_WRITE = 11;

/* The key of write k (1-based): the instances in turn. */
uint8_t pstrKeyOf(uint32_t k) { return (uint8_t)((k - 1) % PSTR_INSTANCES + 1); }

/* The six bytes of write k: its key first (the type's key and hash), then
 * k, then a mark. A topic without key carries the same bytes. */
void pstrSampleOf(uint32_t k, unsigned char out[6])
{
    out[0] = pstrKeyOf(k);
    out[1] = (unsigned char)(k >> 24);
    out[2] = (unsigned char)(k >> 16);
    out[3] = (unsigned char)(k >> 8);
    out[4] = (unsigned char)k;
    out[5] = PSTR_MARK;
}

/* The write number of six bytes; 0 when they are not a write's. */
uint32_t pstrWriteOf(const unsigned char bytes[6])
{
    const uint32_t k = ((uint32_t)bytes[1] << 24) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 8) | bytes[4];
    return k != 0 && bytes[0] == pstrKeyOf(k) && bytes[5] == PSTR_MARK ? k : 0;
}

bool pstrFragmented(uint32_t k) { return pstrFragmentedEvery != 0 && k % pstrFragmentedEvery == 0; }
unsigned char pstrTailByte(uint32_t k, uint32_t i) { return (unsigned char)(k * 7u + i); }

/* The writer's serialization: the six bytes, then write k's tail when it
 * has one. */
int32_t pstrSerialize(void *endpointData, const void *sample, ORXCdrStream *stream, int32_t withHeader,
                      uint16_t encapsulationId, int32_t serializeSample, void *param)
{
    if (!whdtest::serializeSix(endpointData, sample, stream, withHeader, encapsulationId, serializeSample, param)) {
        return 0;
    }
    const uint32_t k = pstrWriteOf(static_cast<const unsigned char *>(sample));
    if (!pstrFragmented(k)) return 1;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + PSTR_TAIL) return 0;
    for (uint32_t i = 0; i < PSTR_TAIL; ++i) *stream->cursor++ = (char)pstrTailByte(k, i);
    return 1;
}

/* The reader's: the six bytes as they came. A payload whose length (up to
 * the padding to four bytes) or tail is not its write's loses its mark, so
 * that the take finds the sample not as written. */
int32_t pstrDeserialize(PRESTypePluginEndpointData endpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                        int32_t withHeader, int32_t deserializeSample, void *param)
{
    if (!psreaderpeer::readerDeserialize(endpointData, sample, drop, stream, withHeader, deserializeSample, param)) {
        return 0;
    }
    auto *s = static_cast<psreaderpeer::ReaderSample *>(*sample);
    const char *at = withHeader ? stream->bufferStart + 4 : stream->cursor;
    const size_t length = (size_t)(stream->bufferStart + stream->length - at);
    const uint32_t k = pstrWriteOf(s->bytes);
    const size_t expected = 6u + (pstrFragmented(k) ? PSTR_TAIL : 0u);
    bool intact = length >= expected && length - expected < 4u;
    for (uint32_t i = 0; intact && expected > 6u && i < PSTR_TAIL; ++i) {
        intact = (unsigned char)at[6 + i] == pstrTailByte(k, i);
    }
    if (!intact) s->bytes[5] = 0;
    return 1;
}

/* The endpoints' queues under keep all: room for what a reliable writer
 * has in flight, so that the writer blocks on acknowledgements. */
void pstrQueueLimits(PRESPsResourceLimits *limits)
{
    limits->initialSamples = 64;
    limits->maxSamples = 1024;
    limits->maxSamplesPerInstance = 1024;
    limits->initialInstances = (int32_t)PSTR_INSTANCES;
    limits->maxInstances = 64;
}

/* A peer's orders from its environment. */
struct PstrPeerOrders {
    bool keyed = false;
    bool reliable = false;
    uint32_t samples = 0;
    uint32_t ownPort = 0, peerPort = 0;
    std::string ownAddress, peerAddress;
    pstwoside::Orders orders;

    static PstrPeerOrders fromEnvironment()
    {
        PstrPeerOrders o;
        o.keyed = PSTR_ENV.number("KEYED") != 0;
        o.reliable = PSTR_ENV.number("RELIABLE") != 0;
        o.samples = PSTR_ENV.number("SAMPLES");
        o.ownPort = PSTR_ENV.number("OWN_PORT");
        o.peerPort = PSTR_ENV.number("PEER_PORT");
        const char *own = PSTR_ENV.text("OWN_ADDRESS");
        const char *peer = PSTR_ENV.text("PEER_ADDRESS");
        o.ownAddress = own != nullptr ? own : "127.0.0.1";
        o.peerAddress = peer != nullptr ? peer : "127.0.0.1";
        o.orders.in = (int)PSTR_ENV.number("ORDERS_IN");
        o.orders.out = (int)PSTR_ENV.number("ORDERS_OUT");
        pstrFragmentedEvery = PSTR_ENV.number("FRAGMENTED_EVERY");
        return o;
    }
    int32_t reliability() const
    {
        return reliable ? PRES_RELIABILITY_KIND_RELIABLE : PRES_RELIABILITY_KIND_BEST_EFFORT;
    }
};

/* Ends a peer: the exit leaves teardown to the system, the test judges
 * by the code alone. */
[[noreturn]] void pstrExit(int code, const char *what)
{
    if (code != PSTR_EXIT_OK) fprintf(stderr, "%s\n", what);
    fflush(nullptr);
    _exit(code);
}

/* What the reader's application took, and its verdict. */
struct PstrTaken {
    bool keyed = false;
    std::vector<bool> seen;                     /* by write number */
    std::map<uint8_t, uint32_t> lastOfInstance; /* keyed: the last write taken per key */
    uint32_t last = 0;                          /* without key: the last write taken */
    uint32_t first = UINT32_MAX, highest = 0;
    uint32_t took = 0;
    int code = PSTR_EXIT_OK;
    std::string why;

    void fail(int c, const std::string &what)
    {
        if (code != PSTR_EXIT_OK) return;
        code = c;
        why = what;
    }

    void count(const PRESSampleInfo &info, const psreaderpeer::ReaderSample &sample)
    {
        const uint32_t k = pstrWriteOf(sample.bytes);
        if (k == 0) return fail(PSTR_EXIT_WRONG_SAMPLE, "a taken sample is not as written");
        if ((uint64_t)VRAKSequenceNumber_toBits(&info.publicationSn) != k) {
            return fail(PSTR_EXIT_WRONG_SAMPLE, "write " + std::to_string(k) + " has another sequence number");
        }
        if (seen.size() <= k) seen.resize(k + 1);
        if (seen[k]) return fail(PSTR_EXIT_TWICE, "write " + std::to_string(k) + " taken twice");
        seen[k] = true;
        uint32_t &previous = keyed ? lastOfInstance[sample.bytes[0]] : last;
        if (k <= previous) {
            return fail(PSTR_EXIT_OUT_OF_ORDER, "write " + std::to_string(k) + " after " + std::to_string(previous));
        }
        previous = k;
        if (keyed && (info.instanceHandle.valid == 0 || info.instanceHandle.length != 16 ||
                      info.instanceHandle.keyHash[15] != sample.bytes[0])) {
            return fail(PSTR_EXIT_WRONG_SAMPLE, "write " + std::to_string(k) + " under another instance handle");
        }
        first = std::min(first, k);
        highest = std::max(highest, k);
        ++took;
    }
};

class PsServiceTwoProcessRows : public PsTwoProcessSide {
protected:
    PsServiceTwoProcessRows() { udpMessageSizeMax_ = PSTR_MESSAGE_SIZE_MAX; }

    /* The side's type: keyed by the first byte, or without key; room for a
     * fragmented write's tail. */
    void chooseType(bool keyed)
    {
        sizes_.keyKind = keyed ? PRES_TYPEPLUGIN_USER_KEY : PRES_TYPEPLUGIN_NO_KEY;
        sizes_.maxSize = 16 + PSTR_TAIL;
    }

    /* Takes everything the reader holds into taken; false when a take
     * failed. A keyed reader's first sample of each instance has its key
     * checked through the handle. */
    bool takeAll(PRESPsReader *reader, PstrTaken *taken)
    {
        for (;;) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            void **data = nullptr;
            void **infos = nullptr;
            int32_t dataCount = 0, infoCount = 0;
            if (!PRESPsReader_take(reader, &reason, &data, &dataCount, &infos, &infoCount, 256, -1, -1, -1, worker_)) {
                return false;
            }
            if (infoCount == 0) return true;
            for (int32_t i = 0; i < infoCount; ++i) {
                const auto *loaned = static_cast<const PRESLoanedSampleInfo *>(infos[i]);
                if (loaned->info.validData == 0) continue;
                const auto *sample = static_cast<const psreaderpeer::ReaderSample *>(data[i]);
                if (taken->keyed && taken->lastOfInstance.count(sample->bytes[0]) == 0) {
                    checkKeyOfHandle(reader, loaned->info.instanceHandle, sample->bytes[0], taken);
                }
                taken->count(loaned->info, *sample);
            }
            PRESPsReader_finish(reader, data, infos, infoCount, 0, worker_);
        }
    }

    void checkKeyOfHandle(PRESPsReader *reader, const PRESSampleInfoHandle &ofSample, uint8_t key, PstrTaken *taken)
    {
        PRESInstanceHandle handle{};
        memcpy(handle.keyHash, ofSample.keyHash, sizeof(handle.keyHash));
        handle.length = (int32_t)ofSample.length;
        handle.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
        psreaderpeer::ReaderSample keyHolder{};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (PRESPsReader_getKey(reader, &reason, &keyHolder, &handle, worker_) != 1 || keyHolder.bytes[0] != key) {
            taken->fail(PSTR_EXIT_WRONG_SAMPLE, "the reader gives another key for instance " + std::to_string(key));
        }
    }

    int32_t samplesLost(PRESPsReader *reader)
    {
        PRESSampleLostStatus lost{};
        return PRESPsReader_getSampleLostStatus(reader, &lost, 0, worker_) == 1 ? lost.total_count : -1;
    }

    /* The reader peer's endpoint and its match with the writer peer. */
    PRESPsReader *readerMatchedWithWriter(const PstrPeerOrders &o);
    /* Takes until the reader has what it waits for; the verdict in taken. */
    void takeRun(PRESPsReader *reader, const PstrPeerOrders &o, PstrTaken *taken);
    /* Best effort, once the writer is gone: the samples not taken between
     * the first and the last taken are those the status reports lost. */
    void judgeLosses(PRESPsReader *reader, const PstrPeerOrders &o, PstrTaken *taken);

    PRESPsWriter *writerMatchedWithReader(const PstrPeerOrders &o);
    bool write(PRESPsWriter *writer, uint32_t k)
    {
        unsigned char sample[6];
        pstrSampleOf(k, sample);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, sample, nullptr, worker_) == 1;
    }
};

PRESPsReader *PsServiceTwoProcessRows::readerMatchedWithWriter(const PstrPeerOrders &o)
{
    chooseType(o.keyed);
    startSide(
        PSTR_READER_PARTICIPANT, o.ownPort, PSTR_TOPIC, [] {}, o.ownAddress.c_str());
    if (HasFatalFailure()) return nullptr;
    takeSamplesAsSixBytes(o.keyed);
    side_.plugin.deserialize = pstrDeserialize;
    PRESPsReaderProperty property;
    PRESPsSrReaderProperty_initialize(&property);
    property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    property.parameter.common.reliabilityQosPolicy.kind = o.reliability();
    property.parameter.multicastLocator.kind = -1;
    property.historyQosPolicy.kind = 1;
    pstrQueueLimits(&property.resourceLimitsQosPolicy);
    pstwoside::useReliabilityDefaults(property.readerProtocol);
    PRESPsReader *reader = enabledReaderWith(property, o.keyed ? 0x07u : 0x04u);
    if (reader == nullptr) return nullptr;
    /* The writer peer made the same entities in the same order: its
     * writer's counter is this reader's. */
    const uint32_t writerOid = (reader->guid.objectId & 0xFFFFFF00u) | (o.keyed ? 0x02u : 0x03u);
    const PRESPsRemoteWriterParameter w =
        pstwoside::remoteWriterAt(PSTR_TOPIC, "Six", o.peerPort, o.reliability(), o.peerAddress.c_str());
    return assertPeerEndpoint(PSTR_WRITER_PARTICIPANT, writerOid, w) ? reader : nullptr;
}

void PsServiceTwoProcessRows::takeRun(PRESPsReader *reader, const PstrPeerOrders &o, PstrTaken *taken)
{
    /* Reliable: every write of the run; best effort: one past the run (the
     * run's last losses then fall between samples taken). */
    auto has = [&] {
        if (!o.reliable) return taken->highest > o.samples;
        if (taken->highest < o.samples) return false;
        for (uint32_t k = 1; k <= o.samples; ++k) {
            if (!taken->seen[k]) return false;
        }
        return true;
    };
    /* A bound, not a speed: a lossy reliable run on a loaded machine waits
     * for repairs, a fragmented write's a round of its own. */
    const bool arrived = testsupport::pollUntil(
        [&] {
            if (!takeAll(reader, taken)) taken->fail(PSTR_EXIT_WRONG_SAMPLE, "a take failed");
            return has() || taken->code != PSTR_EXIT_OK;
        },
        PSTR_RUN_LIMIT, std::chrono::milliseconds(1));
    if (!arrived) {
        taken->fail(PSTR_EXIT_TOO_FEW, "took " + std::to_string(taken->took) + " writes, the highest " +
                                           std::to_string(taken->highest) + " of " + std::to_string(o.samples));
    }
    if (o.reliable && samplesLost(reader) != 0) taken->fail(PSTR_EXIT_LOST, "a reliable reader reported samples lost");
}

void PsServiceTwoProcessRows::judgeLosses(PRESPsReader *reader, const PstrPeerOrders &o, PstrTaken *taken)
{
    (void)o;
    /* Datagrams the writer sent last may still be on their way: poll until
     * what was taken and what was reported lost cover the writes from the
     * first to the last taken. */
    int64_t lost = -1;
    const bool covered = testsupport::pollUntil([&] {
        if (!takeAll(reader, taken)) taken->fail(PSTR_EXIT_WRONG_SAMPLE, "a take failed");
        lost = samplesLost(reader);
        return taken->code != PSTR_EXIT_OK || (int64_t)taken->took + lost == (int64_t)taken->highest - taken->first + 1;
    });
    if (!covered) {
        taken->fail(PSTR_EXIT_LOST, "took " + std::to_string(taken->took) + ", reported lost " + std::to_string(lost) +
                                        ", writes " + std::to_string(taken->first) + ".." +
                                        std::to_string(taken->highest));
    }
    printf("best effort: took %u, lost %lld of writes %u..%u\n", taken->took, (long long)lost, taken->first,
           taken->highest);
}

/* The reader peer: selected by the test through its environment, skipped
 * otherwise. Exits with one of the codes above. */
TEST_F(PsServiceTwoProcessRows, readerPeer)
{
    const char *role = PSTR_ENV.text("ROLE");
    if (role == nullptr || strcmp(role, "reader") != 0) GTEST_SKIP() << "run by the rows' test";
    const PstrPeerOrders o = PstrPeerOrders::fromEnvironment();
    PRESPsReader *reader = readerMatchedWithWriter(o);
    if (reader == nullptr) pstrExit(PSTR_EXIT_SETUP, logtest::allLogged().c_str());
    if (!testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) {
        pstrExit(PSTR_EXIT_NOT_MATCHED, "reader peer: not matched");
    }
    (void)o.orders.send(PSTR_READY);
    PstrTaken taken;
    taken.keyed = o.keyed;
    takeRun(reader, o, &taken);
    (void)o.orders.send(PSTR_HAVE);
    if (o.orders.receive(std::chrono::seconds(60)) != PSTR_GONE) pstrExit(PSTR_EXIT_NO_ORDERS, "reader peer: no end");
    if (!o.reliable && taken.code == PSTR_EXIT_OK) judgeLosses(reader, o, &taken);
    if (o.keyed && taken.code == PSTR_EXIT_OK && taken.lastOfInstance.size() != PSTR_INSTANCES) {
        taken.fail(PSTR_EXIT_TOO_FEW, "samples of " + std::to_string(taken.lastOfInstance.size()) + " instances");
    }
    if (subscriptionMatched(reader) != 1) taken.fail(PSTR_EXIT_NOT_MATCHED, "the reader's match is gone");
    pstrExit(taken.code, ("reader peer: " + taken.why).c_str());
}

PRESPsWriter *PsServiceTwoProcessRows::writerMatchedWithReader(const PstrPeerOrders &o)
{
    chooseType(o.keyed);
    startSide(
        PSTR_WRITER_PARTICIPANT, o.ownPort, PSTR_TOPIC, [] {}, o.ownAddress.c_str());
    if (HasFatalFailure()) return nullptr;
    if (o.keyed) side_.plugin.instanceToKeyHash = whdtest::keyHashOfFirstByte;
    side_.plugin.serialize = pstrSerialize;
    PRESPsWriterProperty property;
    PRESPsSrWriterProperty_initialize(&property);
    property.parameter.common.reliabilityQosPolicy.kind = o.reliability();
    pstrQueueLimits(&property.resourceLimitsQosPolicy);
    pstwoside::useReliabilityDefaults(property.writerProtocol);
    /* The reader is never made inactive: with heartbeats of milliseconds,
     * ten heartbeats without progress pass whenever a loaded machine keeps
     * the reader off the processor a moment, and a reader made inactive
     * hears no HEARTBEAT again, so it stalls for good. */
    property.writerProtocol.maxHeartbeatRetries = -1;
    if (o.reliable) {
        /* Keep all: a full history blocks the write until the reader's
         * acknowledgements free it, and every sample stays for repairs. */
        property.historyQosPolicy.kind = 1;
        property.parameter.common.reliabilityQosPolicy.maxBlockingTime = {30, 0};
    }
    PRESPsWriter *writer = enabledWriterWith(property, o.keyed ? 0x02u : 0x03u);
    if (writer == nullptr) return nullptr;
    const uint32_t readerOid = (writer->guid.objectId & 0xFFFFFF00u) | (o.keyed ? 0x07u : 0x04u);
    const PRESPsRemoteReaderParameter r =
        pstwoside::remoteReaderAt(PSTR_TOPIC, "Six", o.peerPort, o.reliability(), o.peerAddress.c_str());
    return assertPeerEndpoint(PSTR_READER_PARTICIPANT, readerOid, r) ? writer : nullptr;
}

/* The writer peer: writes the run once the reader listens; best effort
 * then goes on writing, paced, until told to stop (the reader waits for a
 * write past the run). */
TEST_F(PsServiceTwoProcessRows, writerPeer)
{
    const char *role = PSTR_ENV.text("ROLE");
    if (role == nullptr || strcmp(role, "writer") != 0) GTEST_SKIP() << "run by the rows' test";
    const PstrPeerOrders o = PstrPeerOrders::fromEnvironment();
    PRESPsWriter *writer = writerMatchedWithReader(o);
    if (writer == nullptr) pstrExit(PSTR_EXIT_SETUP, logtest::allLogged().c_str());
    if (!testsupport::pollUntil([&] { return publicationMatched(writer) == 1; })) {
        pstrExit(PSTR_EXIT_NOT_MATCHED, "writer peer: not matched");
    }
    if (o.orders.receive(std::chrono::seconds(60)) != PSTR_GO) pstrExit(PSTR_EXIT_NO_ORDERS, "writer peer: no go");
    uint32_t k = 1;
    for (; k <= o.samples; ++k) {
        if (!write(writer, k)) pstrExit(PSTR_EXIT_WRITE, logtest::allLogged().c_str());
        /* Paced as an application would: a writer that floods a best-effort
         * reader only measures how much it drops. */
        if (k % 32 == 0 && !o.reliable) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (;;) {
        const char order = o.orders.receive(std::chrono::milliseconds(2));
        if (order == PSTR_STOP) break;
        if (order != 0) pstrExit(PSTR_EXIT_NO_ORDERS, "writer peer: an unknown order");
        if (!o.reliable && !write(writer, k++)) pstrExit(PSTR_EXIT_WRITE, logtest::allLogged().c_str());
    }
    pstrExit(publicationMatched(writer) == 1 ? PSTR_EXIT_OK : PSTR_EXIT_NOT_MATCHED, "writer peer: match gone");
}

/* ---- The rows -------------------------------------------------------------------------------- */

struct PstrRow {
    bool keyed;
    bool reliable;
    bool lossy;
    uint32_t fragmentedEvery = PSTR_FRAGMENTED_EVERY;
};

class PsServiceTwoProcessRowsRun : public logtest::LogFixture, public ::testing::WithParamInterface<PstrRow> {
protected:
    /* Fewer under the sanitizers; ZEPH_PSTR_RUN_SAMPLES sets the count
     * (a long run: 100000). */
    static uint32_t samples()
    {
#if defined(__SANITIZE_THREAD__)
        constexpr uint32_t SAMPLES = 300;
#elif defined(__SANITIZE_ADDRESS__)
        constexpr uint32_t SAMPLES = 600;
#else
        constexpr uint32_t SAMPLES = 2000;
#endif
        const uint32_t chosen = pstwoside::envNumber("ZEPH_PSTR_RUN_SAMPLES");
        return chosen != 0 ? chosen : SAMPLES;
    }

    struct Side {
        std::string address = "127.0.0.1";
        uint32_t port = 0;
        std::vector<std::string> wrapper;
        pstwoside::OrderPipes pipes;
        pid_t pid = -1;
        int code = -2; /* the exit code once known */
    };

    pid_t spawn(const char *role, Side &own, const Side &peer, const PstrRow &row)
    {
        if (!own.pipes.open()) return -1;
        const std::vector<std::string> env = {PSTR_ENV.assign("ROLE", role),
                                              PSTR_ENV.assign("KEYED", row.keyed ? 1u : 0u),
                                              PSTR_ENV.assign("RELIABLE", row.reliable ? 1u : 0u),
                                              PSTR_ENV.assign("SAMPLES", samples()),
                                              PSTR_ENV.assign("FRAGMENTED_EVERY", row.fragmentedEvery),
                                              PSTR_ENV.assign("OWN_PORT", own.port),
                                              PSTR_ENV.assign("PEER_PORT", peer.port),
                                              PSTR_ENV.assign("OWN_ADDRESS", own.address),
                                              PSTR_ENV.assign("PEER_ADDRESS", peer.address),
                                              PSTR_ENV.assign("ORDERS_IN", (uint32_t)own.pipes.peerIn),
                                              PSTR_ENV.assign("ORDERS_OUT", (uint32_t)own.pipes.peerOut)};
        const std::string filter = std::string("PsServiceTwoProcessRows.") + role + "Peer";
        own.pid = peerprocess::spawnSelf(filter.c_str(), env, own.wrapper);
        own.pipes.closePeerEnds();
        return own.pid;
    }

    /* The reader's next order; 0 when none came before the limit or a peer
     * exited first (its code kept in the side's code). */
    static char awaitReader(Side &reader, Side &writer, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const char order = reader.pipes.mine.receive(std::chrono::milliseconds(100));
            if (order != 0) return order;
            for (Side *side : {&reader, &writer}) {
                if (side->code == -2) side->code = peerprocess::exitedWith(side->pid);
                if (side->code != -2) return 0;
            }
        }
        return 0;
    }

    static int exitCode(Side &side, std::chrono::seconds limit)
    {
        if (side.code == -2) side.code = peerprocess::waitFor(side.pid, limit);
        return side.code;
    }

    /* Starts both peers, passes their orders on, and judges their codes.
     * The run's length, from the order to write until the reader has what
     * it waits for, in *seconds when given. */
    void run(Side &reader, Side &writer, const PstrRow &row, double *seconds = nullptr)
    {
        ASSERT_GT(spawn("reader", reader, writer, row), 0);
        ASSERT_GT(spawn("writer", writer, reader, row), 0);
        const pstwoside::Orders &toWriter = writer.pipes.mine;
        EXPECT_EQ(awaitReader(reader, writer, std::chrono::seconds(60)), PSTR_READY) << "the reader never listened";
        EXPECT_TRUE(toWriter.send(PSTR_GO));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(awaitReader(reader, writer, PSTR_RUN_LIMIT + std::chrono::seconds(10)), PSTR_HAVE)
            << "the reader never had the run";
        if (seconds != nullptr)
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(toWriter.send(PSTR_STOP));
        const int writerCode = exitCode(writer, std::chrono::seconds(30));
        EXPECT_TRUE(reader.pipes.mine.send(PSTR_GONE));
        const int readerCode = exitCode(reader, std::chrono::seconds(60));
        EXPECT_EQ(writerCode, PSTR_EXIT_OK) << "3 set-up, 4 not matched, 5 no orders, 11 a write failed";
        EXPECT_EQ(readerCode, PSTR_EXIT_OK) << "3 set-up, 4 not matched, 5 no orders, 6 too few, 7 not as written, "
                                               "8 out of order, 9 twice, 10 losses not as reported";
    }

    /* The peers' places on the lossy link: fixed ports (the drop rules
     * name them; the namespaces are this run's alone). */
    void placeOnLink(Side &reader, Side &writer) const
    {
        reader.address = testsupport::LossyVethPair::ADDRESS_B;
        writer.address = testsupport::LossyVethPair::ADDRESS_A;
        reader.port = 7411;
        writer.port = 7412;
        reader.wrapper = link_.wrapperB();
        writer.wrapper = link_.wrapperA();
    }

    testsupport::LossyVethPair link_;
};

TEST_P(PsServiceTwoProcessRowsRun, everySampleOnceInOrderOrReportedLost)
{
    if (PSTR_ENV.text("ROLE") != nullptr) GTEST_SKIP() << "not inside a peer";
    const PstrRow row = GetParam();
    /* An order to a peer that already exited must fail, not end the test. */
    signal(SIGPIPE, SIG_IGN);
    Side reader, writer;
    if (row.lossy) {
        if (!link_.make({7411, 7412}, 20)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
        placeOnLink(reader, writer);
    } else {
        std::tie(reader.port, writer.port) = facadetest::freeLoopbackPortPair();
        ASSERT_NE(reader.port, 0u);
    }
    double seconds = 0;
    run(reader, writer, row, &seconds);
    printf("%u writes in %.3f s\n", samples(), seconds);
    if (row.lossy) RecordProperty("nftables", link_.ruleListing());
}

INSTANTIATE_TEST_SUITE_P(Rows, PsServiceTwoProcessRowsRun,
                         ::testing::Values(PstrRow{true, true, false}, PstrRow{true, false, false},
                                           PstrRow{false, true, false}, PstrRow{false, false, false},
                                           PstrRow{true, true, true}, PstrRow{true, false, true},
                                           PstrRow{false, true, true}, PstrRow{false, false, true}),
                         [](const ::testing::TestParamInfo<PstrRow> &i) {
                             return std::string(i.param.lossy ? "veth" : "loopback") +
                                    (i.param.keyed ? "Keyed" : "Unkeyed") +
                                    (i.param.reliable ? "Reliable" : "BestEffort");
                         });

} // namespace

namespace {

/* The repair rate over the lossy link: the same reliable run without
 * fragmented writes and with every PSTR_FRAGMENTED_EVERY-th write
 * fragmented. A fragment lost on its way is asked for again as soon as the
 * reader's suppression ends, not at the writer's next periodic HEARTBEAT,
 * so both runs complete; the rates (writes per second, from the order to
 * write until the reader has every write) are recorded, not bounded, as
 * any speed on a shared machine. */
class PsServiceTwoProcessRowsRates : public PsServiceTwoProcessRowsRun {};

TEST_F(PsServiceTwoProcessRowsRates, fragmentedWritesRepairedOverALossyLink)
{
    if (PSTR_ENV.text("ROLE") != nullptr) GTEST_SKIP() << "not inside a peer";
    signal(SIGPIPE, SIG_IGN);
    if (!link_.make({7411, 7412}, 20)) GTEST_SKIP() << testsupport::LossyVethPair::SKIP_REASON;
    double rates[2] = {0, 0};
    const uint32_t everies[2] = {0, PSTR_FRAGMENTED_EVERY};
    for (int i = 0; i < 2; ++i) {
        Side reader, writer;
        placeOnLink(reader, writer);
        double seconds = 0;
        ASSERT_NO_FATAL_FAILURE(run(reader, writer, PstrRow{false, true, true, everies[i]}, &seconds));
        ASSERT_FALSE(HasFailure()) << "fragmented every " << everies[i];
        rates[i] = seconds > 0 ? samples() / seconds : 0;
    }
    printf("writes per second over the lossy link: %.0f without fragments, %.0f with every %u-th fragmented\n",
           rates[0], rates[1], PSTR_FRAGMENTED_EVERY);
    RecordProperty("ratePerSecondWhole", std::to_string((long long)rates[0]));
    RecordProperty("ratePerSecondFragmented", std::to_string((long long)rates[1]));
}

} // namespace
