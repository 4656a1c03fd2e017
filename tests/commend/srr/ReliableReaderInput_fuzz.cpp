/* Fuzz target: a received message through the interpreter into the reliable
 * reader's receive path, heartbeat answers included (built by the real
 * generator, sent to a sink).
 *
 * The first octet picks the reader's settings: bit 0 no reassembly, bit 1
 * answers delayed (an ACK-once event is posted instead), bit 2 a free count
 * of 0, bit 3 a start offset of 3, bit 4 a round-trip time (outstanding
 * nacks), bit 5 batch resources made at creation, bit 6 zero-based fragment
 * numbers, bit 7 heartbeats handled as final. The rest follows an RTPS
 * header from the writers' participant; submessages for (writer 0x1C2,
 * reader 0x1C7) or (builtin writer 0x100C2, reader 0x100C7) reach a reader.
 * Each input starts from fresh readers and writers (created and destroyed
 * through the service's slots).
 *
 * The listener reads every octet it is handed, so a delivered buffer that
 * runs past its memory shows up under the sanitizers; it aborts on a
 * reserved count below -1 or a negative loss count (the presentation layer
 * would take either for a reservation), and on a commit SN outside the
 * window it was handed with. */
#include <cstdlib>
#include <cstring>

#include "commend/CommendLog.h"
#include "commend/facade/ReceiveBitmap.h"
#include "commend/srr/SrReaderService.h"
#include "mig/MigLog.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/WriterInfoList.h"
#include "support/Fuzz.h"
#include "support/ReaderFuzzSupport.h"

namespace {

using readerfuzz::SENDER;
using readerfuzz::touch;

const MIGRtpsGuidPrefix RECEIVER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u};
const uint32_t WRITERS[2] = {0x000001C2u, 0x000100C2u};
const uint32_t READERS[2] = {0x000001C7u, 0x000100C7u};

volatile uint32_t g_sink;
int g_mode;

void checkReserved(int32_t reservedCount)
{
    if (reservedCount < -1) std::abort();
}

int32_t onNewData(const COMMENDReaderSampleListener *, const void *bitmap, void *commitSn, void *,
                  const MIGGeneratorSample *s, int32_t reservedCount, const ORXNtpTime *, const void *,
                  VRAKWorker *) noexcept
{
    checkReserved(reservedCount);
    const auto *b = static_cast<const COMMENDBitmap *>(bitmap);
    const auto *commit = static_cast<const VRAKSequenceNumber *>(commitSn);
    /* The commit SN is 0 (window full) or lies within one past the window. */
    if (!(commit->high == 0 && commit->low == 0)) {
        const int64_t d = (int64_t)(VRAKSequenceNumber_toBits(commit) - VRAKSequenceNumber_toBits(&b->base));
        if (d < -1 || d > b->bitCount) std::abort();
    }
    g_sink = touch(s->dataBuffer) + touch(s->inlineQos) + touch(s->batchSampleInfo);
    /* Reject now and then, so rejected samples stay missing. */
    return (s->sn.low % 7u) != 3u ? 1 : 0;
}

int32_t onLostData(const COMMENDReaderSampleListener *, const void *bitmap, int32_t reservedCount, const ORXNtpTime *,
                   int32_t count, const void *, VRAKWorker *) noexcept
{
    checkReserved(reservedCount);
    if (count < 0) std::abort();
    g_sink = static_cast<const COMMENDBitmap *>(bitmap)->base.low;
    return 1;
}

int32_t onCommitData(const COMMENDReaderSampleListener *, const void *bitmap, int32_t reservedCount, const ORXNtpTime *,
                     const void *, VRAKWorker *) noexcept
{
    checkReserved(reservedCount);
    g_sink = static_cast<const COMMENDBitmap *>(bitmap)->base.low;
    return 1;
}

int32_t onGetFreeCount(const COMMENDReaderSampleListener *, const void *, VRAKWorker *) noexcept
{
    return (g_mode & 4) != 0 ? 0 : 100;
}

int32_t onAppAckConf(const COMMENDReaderSampleListener *, const void *, const MIGRtpsAppAck *, const ORXNtpTime *,
                     VRAKWorker *) noexcept
{
    return 1;
}

/* Walks the received writer-info list as the presentation layer would. */
int32_t onHbVirtual(const COMMENDReaderSampleListener *, const MIGRtpsWriterInfoList *list, const ORXNtpTime *,
                    const void *, VRAKWorker *) noexcept
{
    auto *walk = const_cast<MIGRtpsWriterInfoList *>(list);
    for (MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(walk); w != nullptr;
         w = MIGRtpsWriterInfoList_getNextWriterInfo(walk)) {
        for (MIGRtpsVirtualWriterInfo *v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w); v != nullptr;
             v = MIGRtpsWriterInfo_getNextVirtualWriterInfo(w)) {
            g_sink = v->lastAvailableVirtualSn.low;
        }
    }
    return 1;
}

int32_t onActive(const COMMENDReaderActivityListener *, const void *, VRAKWorker *) noexcept { return 1; }

int32_t onStateRequest(const COMMENDReaderActivityListener *, ORXNtpTime *fire, ORXNtpTime *snooze,
                       const ORXNtpTime *now, const void *, VRAKWorker *) noexcept
{
    if ((g_mode & 2) == 0) return 0;
    *fire = *now;
    *snooze = ORXNtpTime{0, 0};
    return 1;
}

int32_t onFirstHeartbeat(const COMMENDReaderActivityListener *, const void *, const VRAKSequenceNumber *sn,
                         VRAKWorker *) noexcept
{
    g_sink = sn->low;
    return 1;
}

const COMMENDReaderSampleListener g_sampleListener = {onNewData, onLostData,   onCommitData, onGetFreeCount,
                                                      nullptr,   onAppAckConf, onHbVirtual,  nullptr};
const COMMENDReaderActivityListener g_activityListener = {nullptr, onActive, onStateRequest, onFirstHeartbeat, nullptr};

readerfuzz::FixedClock g_clock = {{readerfuzz::FixedClock::getTime, nullptr, nullptr}, {100, 2}};

/* Messages go nowhere. */
int32_t querySink(MIGGeneratorSendPort *, int32_t *sizeOut, int32_t *gatherOut, void *, const void *, int32_t,
                  VRAKWorker *) noexcept
{
    *sizeOut = 65000;
    *gatherOut = 64;
    return 1;
}
int32_t sendSink(MIGGeneratorSendPort *, void *, const void *, int32_t, const VRAKBuffer *buffers, int32_t bufferCount,
                 int32_t, const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
{
    for (int32_t i = 0; i < bufferCount; ++i) g_sink = touch(buffers[i]);
    return 1;
}
MIGGeneratorSendPort g_sendPort = {querySink, sendSink, nullptr, nullptr};

/* Events are accepted and never fire. */
int32_t postEvent(ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                  const ORXEventCookie *, int32_t, const ORXEventActivityInfo *) noexcept
{
    return 1;
}
ORXEventGenerator g_events = {postEvent};

struct World : readerfuzz::Base {
    COMMENDFacade facade;
    COMMENDSrReaderService *service;
    VRAKExclusiveArea *readerEa;
};
World g_world;

bool buildWorld()
{
    World &w = g_world;
    if (!readerfuzz::makeBase(&w)) return false;
    VRAKExclusiveArea *interpreterEa = VRAKDatabase_createExclusiveAreaEx(w.database, 20, "interpreter", w.worker);
    MIGInterpreter *interpreter =
        MIGInterpreter_new(w.database, interpreterEa, &RECEIVER, nullptr, nullptr, &g_clock.clock, nullptr, w.worker);
    MIGGenerator *generator = MIGGenerator_new(&RECEIVER, &g_sendPort, nullptr, &g_clock.clock, nullptr, w.factory);
    if (interpreter == nullptr || generator == nullptr) return false;
    w.facade.workerFactory = w.factory;
    w.facade.database = w.database;
    w.facade.participantClock = &g_clock.clock;
    w.facade.timestampClock = &g_clock.clock;
    w.facade.eventGenerator = &g_events;
    w.facade.interpreter = interpreter;
    w.facade.generator = generator;
    VRAKExclusiveArea *serviceEa = VRAKDatabase_createExclusiveAreaEx(w.database, 3, "srr service", w.worker);
    w.readerEa = VRAKDatabase_createExclusiveAreaEx(w.database, 5, "srr reader", w.worker);
    w.service = COMMENDSrReaderService_new(w.database, &w.facade, nullptr, serviceEa, w.worker);
    return w.service != nullptr;
}

COMMENDSrReaderServiceReaderProperty readerProperty(int mode)
{
    COMMENDSrReaderServiceReaderProperty p;
    std::memset(&p, 0, sizeof(p));
    p.parent.noEntryports = 1;
    p.parent.multicastLocator.kind = -1;
    p.parent.reassembly = (mode & 1) == 0;
    p.parent.fragmentPool.initialCount = 2;
    p.parent.fragmentPool.maxCount = 8;
    p.parent.fragmentPool.maxFragmentedSamplesPerTable = 3;
    p.parent.fragmentPool.maxFragmentsPerSample = 512;
    p.parent.fragmentPool.sampleDataSize = 4096;
    p.parent.fragmentPool.sampleParamsSize = 64;
    p.parent.fragmentPool.name = "fuzz";
    p.parent.fragmentPool.maxBytesPerTable = 64 * 1024;
    p.parent.builtinMaxSampleSize = 1024;
    p.startOffset = (mode & 8) != 0 ? 3 : 0;
    p.heartbeatsAreFinal = (mode >> 7) & 1;
    p.receiveWindowSize = 300; /* more than one ACKNACK's 256 bits */
    p.roundTripTime = (mode & 16) != 0 ? ORXNtpTime{1, 0} : ORXNtpTime{0, 0};
    p.remoteWriterAllocation = {2, -1, -1};
    p.endianness = -1;
    p.perWriterBatchResources = (mode & 32) == 0;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MIGLog_g_instrumentationMask = 0;
    COMMENDLog_g_instrumentationMask = 0;
    if (!buildWorld()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 70000) return 0;
    World &w = g_world;
    g_mode = data[0];
    COMMENDReaderService *s = &w.service->parent;
    const COMMENDSrReaderServiceReaderProperty reader = readerProperty(g_mode);
    COMMENDSrReaderServiceRemoteWriterProperty writer;
    std::memset(&writer, 0, sizeof(writer));
    writer.firstLimit = 256;
    writer.secondLimit = 256;
    writer.lastAnnouncedSn = {-1, 0xFFFFFFFFu};
    writer.lastReservedSn = {-1, 0xFFFFFFFFu};
    writer.allowStartOffset = 1;
    writer.zeroBasedFragmentNumbers = (g_mode >> 6) & 1;
    writer.pureNackEnabled = 1;
    const unsigned char reference[COMMEND_SRR_REFERENCE_SIZE] = {1};
    for (int i = 0; i < 2; ++i) {
        if (!s->createReader(s, nullptr, READERS[i], nullptr, &g_sampleListener, &g_activityListener, nullptr, &reader,
                             w.readerEa, w.worker)) {
            std::abort();
        }
        const MIGRtpsGuid guid = {SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i]};
        if (!COMMENDSrReaderService_assertRemoteWriter(w.service, READERS[i], &guid, reference, reference, &writer,
                                                       w.worker)) {
            std::abort();
        }
    }
    readerfuzz::parseInput(w.facade.interpreter, w.worker, data, size);
    for (int i = 0; i < 2; ++i) {
        if (!s->destroyReader(s, READERS[i], w.worker)) std::abort();
    }
    int32_t finished = 0;
    (void)VRAKDatabase_cleanup(w.database, &finished, w.worker);
    return 0;
}
