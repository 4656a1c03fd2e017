/* Acknowledgements applied by a reliable writer, with and without the
 * presentation layer's service behind it, in one run:
 *
 * - BM_ServiceAckNack: a reliable writer created and enabled through the
 *   service (keep all, 1,000 samples, the protocol timing of the
 *   services-alone rigs), in a publisher with an exclusive area of its
 *   own as the API library makes it (pstwoside::ServiceProcess), matched
 *   to one remote reader. Each iteration
 *   writes 1,000 samples (not timed), then hands the writer's participant
 *   1,000 ACKNACKs of that reader, each acknowledging one more sample, as
 *   the receive thread hands a datagram to the interpreter. Each moves the
 *   writer's first unacknowledged sample: the protocol writer calls the
 *   service's writer sample listener, which makes the sample reclaimable
 *   in the writer-history driver, checks the reliable queue and wakes the
 *   acknowledgement waits.
 * - BM_SrWriterAckNack: the baseline, the same reliable writer service
 *   with the same timing and the same ACKNACKs, its sample listener the
 *   services-alone rigs' simple store (srparticipant::SampleStore), which
 *   frees each acknowledged sample.
 *
 * Items are acknowledgements applied; the iteration checks that all 1,000
 * were (not timed). The remote reader is a socket that nobody reads: what
 * the writer sends it is dropped. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>

#include "commend/FacadeTestSupport.h"
#include "commend/SrParticipant.h"
#include "mig/interpreter/Interpreter.h"
#include "pres/psService/PsServiceProcess.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/RtpsDataSocket.h"
#include "support/Poll.h"

namespace {

constexpr int32_t HISTORY = 1000;
const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5A0C1u, 1, 1};
const MIGRtpsGuid READER = {0x01C5A0C1u, 2, 1, 0x00000304u};
constexpr uint32_t BASELINE_WRITER_OID = 0x00000103u;
constexpr const char *TOPIC = "WriterAckBench";
const unsigned char SAMPLE[6] = {0x2D, 'a', 'c', 'k', 'b', 0x7C};

void putLe32(std::string &m, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) m.push_back((char)((v >> shift) & 0xFF));
}

void putBe32(std::string &m, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) m.push_back((char)((v >> shift) & 0xFF));
}

/* The ACKNACKs of READER to one writer: each a final acknowledgement of
 * every sample below its base, asking for none, its count one more than
 * the last. */
class AckNacks {
public:
    explicit AckNacks(uint32_t writerOid)
    {
        message_ = "RTPS";
        message_ += std::string("\x02\x03\x01\xC5", 4);
        for (uint32_t word : {READER.hostId, READER.appId, READER.instanceId}) putBe32(message_, word);
        message_ += std::string("\x06\x03", 2); /* ACKNACK, little-endian and final */
        message_ += std::string("\x18\x00", 2); /* 24 octets */
        putBe32(message_, READER.objectId);
        putBe32(message_, writerOid);
        baseAt_ = message_.size();
        putLe32(message_, 0); /* base, high word */
        putLe32(message_, 0); /* base, low word */
        putLe32(message_, 0); /* no bits */
        putLe32(message_, 0); /* count */
    }
    /* Hands the interpreter the ACKNACK acknowledging every sample below
     * base, as a receive thread does. */
    void deliver(MIGInterpreter *interpreter, uint32_t base, const ORXNtpTime &now, VRAKWorker *worker)
    {
        std::string copy = message_;
        uint8_t *p = reinterpret_cast<uint8_t *>(&copy[baseAt_]);
        const uint32_t count = ++count_;
        for (int i = 0; i < 4; ++i) {
            p[4 + i] = (uint8_t)(base >> (8 * i));
            p[12 + i] = (uint8_t)(count >> (8 * i));
        }
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter, 1, worker);
        const VRAKBuffer buffer = {(int32_t)copy.size(), copy.data()};
        MIGInterpreter_parse(interpreter, context, &buffer, &now, nullptr, worker);
    }

private:
    std::string message_;
    size_t baseAt_ = 0;
    uint32_t count_ = 0;
};

ORXNtpTime zeroTime() { return ORXNtpTime{0, 0}; }

/* ---- Through the service -------------------------------------------------- */

PRESPsWriter *serviceWriter(pstwoside::ServiceProcess &side)
{
    PRESPsWriterProperty property = pstwoside::writerProperty(PRES_RELIABILITY_KIND_RELIABLE, false, nullptr);
    pstwoside::useReliabilityDefaults(property.writerProtocol);
    property.historyQosPolicy.kind = 1; /* keep all */
    property.resourceLimitsQosPolicy.maxSamples = HISTORY;
    return pstwoside::enabledWriterWith(side.service(), side.side, property, 0x03, side.worker());
}

bool serviceMatched(pstwoside::ServiceProcess &side, PRESPsWriter *writer, uint32_t readerPort)
{
    if (!side.addRemoteParticipant(pstwoside::prefixOf(READER))) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESPsRemoteReaderParameter r = pstwoside::remoteReaderAt(TOPIC, "Six", readerPort, PRES_RELIABILITY_KIND_RELIABLE);
    if (PRESPsService_assertRemoteEndpointEx(side.service(), &reason, &READER, &r, 0, 0, side.worker()) != 1) {
        return false;
    }
    return testsupport::pollUntil([&] { return pstwoside::publicationMatched(writer, side.worker()) == 1; });
}

void BM_ServiceAckNack(benchmark::State &state)
{
    rtpssocket::ReaderSocket drain; /* never read */
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    pstwoside::ServiceProcess side;
    const MIGRtpsGuid participant = {WRITER_PREFIX.hostId, WRITER_PREFIX.appId, WRITER_PREFIX.instanceId, 0x1C1};
    PRESPsWriter *writer = nullptr;
    if (drain.port() == 0 || writerPort == 0 || !side.start(participant, writerPort, TOPIC, [](PRESPsService *) {}) ||
        (writer = serviceWriter(side)) == nullptr || !serviceMatched(side, writer, drain.port())) {
        state.SkipWithError("the service's writer could not be set up");
        return;
    }
    VRAKWorker *worker = side.worker();
    MIGInterpreter *interpreter = side.participant()->facade->interpreter;
    AckNacks acks(writer->guid.objectId);
    const ORXNtpTime now = zeroTime();
    uint32_t acknowledged = 0; /* every sample up to this one */
    for (auto _ : state) {
        state.PauseTiming();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        for (int32_t i = 0; i < HISTORY; ++i) {
            if (PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE, nullptr,
                                           worker) != 1) {
                state.SkipWithError("a write failed");
                break;
            }
        }
        state.ResumeTiming();
        for (int32_t i = 0; i < HISTORY; ++i) acks.deliver(interpreter, ++acknowledged + 1, now, worker);
        state.PauseTiming();
        const ORXNtpTime noWait = {0, 0};
        if (PRESPsWriter_waitForAcknowledgments(writer, &noWait, worker) != PRES_RETURN_OK) {
            state.SkipWithError("not every sample was acknowledged");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * HISTORY);
    if (!side.stop()) state.SkipWithError("the service did not come down cleanly");
}

/* ---- The reliable writer alone ------------------------------------------- */

void BM_SrWriterAckNack(benchmark::State &state)
{
    rtpssocket::ReaderSocket drain; /* never read */
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    beparticipant::Runtime rt;
    if (drain.port() == 0 || writerPort == 0 || !rt.start(WRITER_PREFIX, "ackBase")) {
        state.SkipWithError("the runtime could not be set up");
        return;
    }
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    COMMENDSrWriterService *service =
        COMMENDSrWriterService_new(rt.database, &rt.facade->head, &property, rt.tablesEa, rt.worker);
    srparticipant::SampleStore store;
    VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    COMMENDWriterService *s = service != nullptr ? &service->base : nullptr;
    if (s == nullptr || !srparticipant::createReliableWriter(
                            s, &writerWR, BASELINE_WRITER_OID, store.listener(), rt.transport, READER,
                            beparticipant::udpv4Locator("127.0.0.1", drain.port()),
                            beparticipant::udpv4Locator("127.0.0.1", writerPort), rt.recordEa, rt.worker)) {
        state.SkipWithError("the reliable writer could not be set up");
        if (s != nullptr) (void)rt.stopWithService(s);
        return;
    }
    MIGInterpreter *interpreter = rt.facade->head.interpreter;
    AckNacks acks(BASELINE_WRITER_OID);
    const ORXNtpTime now = zeroTime();
    std::string payload(reinterpret_cast<const char *>(SAMPLE), sizeof(SAMPLE));
    uint32_t acknowledged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < HISTORY; ++i) {
            const uint32_t sn = acknowledged + 1 + (uint32_t)i;
            MIGGeneratorSample *sample = store.add(sn, payload);
            const VRAKSequenceNumber first = store.first();
            if (sample == nullptr ||
                s->write(s, nullptr, &writerWR, &first, nullptr, sample, nullptr, nullptr, nullptr, rt.worker) != 1) {
                state.SkipWithError("a write failed");
                break;
            }
        }
        state.ResumeTiming();
        for (int32_t i = 0; i < HISTORY; ++i) acks.deliver(interpreter, ++acknowledged + 1, now, rt.worker);
        state.PauseTiming();
        if (store.held() != 0) state.SkipWithError("not every sample was acknowledged");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * HISTORY);
    (void)s->destroyWriter(s, BASELINE_WRITER_OID, rt.worker);
    if (!rt.stopWithService(s)) state.SkipWithError("the runtime did not come down cleanly");
}

BENCHMARK(BM_ServiceAckNack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SrWriterAckNack)->Unit(benchmark::kMicrosecond);

} // namespace
