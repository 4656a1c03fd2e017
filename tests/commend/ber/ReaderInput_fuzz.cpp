/* Fuzz target: a received message through the interpreter into the reader
 * services' receive paths, with reassembly. The first octet picks the
 * reader: bit 0 the anonymous reader's receive path (else the best-effort
 * reader service with its tables), bit 1 out-of-order acceptance, bit 2 no
 * reassembly, bit 3 fragment flags kept as they are, bit 4 the timestamp of
 * the first fragment only, bit 5 sample buffers of the exact size. The rest
 * follows an RTPS header from the writer's participant; submessages for
 * (writer 0x1C2, reader 0x1C7) or (builtin writer 0x100C2, reader 0x100C7)
 * reach the reader. Each input starts from fresh readers and pairs (the
 * best-effort ones created and destroyed through the service's slots); the
 * listener reads every octet it is handed, so a delivered buffer that runs
 * past its memory shows up under the sanitizers; the anonymous pairs' table
 * limits are checked after every input, and a loss report must count. */
#include <cstdlib>
#include <cstring>

#include "commend/CommendLog.h"
#include "commend/anonr/AnonReaderService.h"
#include "commend/ber/BeReaderService.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "mig/MigLog.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "support/Fuzz.h"
#include "support/ReaderFuzzSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using readerfuzz::SENDER;
using readerfuzz::touch;

const MIGRtpsGuidPrefix RECEIVER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u};
const uint32_t WRITERS[2] = {0x000001C2u, 0x000100C2u};
const uint32_t READERS[2] = {0x000001C7u, 0x000100C7u};
const int32_t SAMPLES_PER_TABLE = 3;

volatile uint32_t g_sink;

int32_t onNewData(const COMMENDReaderSampleListener *, const void *, void *, void *, const MIGGeneratorSample *s,
                  int32_t, const ORXNtpTime *, const void *, VRAKWorker *) noexcept
{
    g_sink = touch(s->dataBuffer) + touch(s->inlineQos) + touch(s->batchSampleInfo);
    return 1;
}

int32_t onLostData(const COMMENDReaderSampleListener *, const void *position, int32_t, const ORXNtpTime *,
                   int32_t count, const void *, VRAKWorker *) noexcept
{
    if (count <= 0) std::abort(); /* a loss report always counts samples */
    g_sink = static_cast<const VRAKSequenceNumber *>(position)->low;
    return 1;
}

int32_t onCommitData(const COMMENDReaderSampleListener *, const void *position, int32_t, const ORXNtpTime *,
                     const void *, VRAKWorker *) noexcept
{
    g_sink = static_cast<const VRAKSequenceNumber *>(position)->low;
    return 1;
}

int32_t onActive(const COMMENDReaderActivityListener *, const void *, VRAKWorker *) noexcept { return 1; }

const COMMENDReaderSampleListener g_sampleListener = {onNewData, onLostData, onCommitData, nullptr,
                                                      nullptr,   nullptr,    nullptr,      nullptr};
const COMMENDReaderActivityListener g_activityListener = {nullptr, onActive, nullptr, nullptr, nullptr};

/* The anonymous reader's records (its receive path is fed directly). */
struct AnonPair {
    COMMENDAnonRemoteWriterKey key;
    COMMENDAnonRemoteWriterRO remoteWriter;
    COMMENDAnonRemoteWriterRW state;
};

struct World : readerfuzz::Base {
    MIGInterpreter *interpreter;
    COMMENDFacade facade;
    COMMENDBeReaderService *service;
    VRAKExclusiveArea *readerEa;
    COMMENDFragmentedSampleTableResourcePool *pool[2]; /* pooled, exact-size buffers (anonymous path) */
    COMMENDAnonReaderRO anonReader;
    COMMENDLocalReaderRW anonReaderState;
    AnonPair pairs[2];
};
World g_world;

struct Hook {
    MIGInterpreterListener listener; /* first member */
};

int32_t onAnonSubmessage(MIGInterpreterListener *, MIGInterpreterContext *c, const ORXNtpTime *reception,
                         const MIGInterpreterListenerStorage *storage, int32_t, VRAKWorker *worker) noexcept
{
    World &w = g_world;
    AnonPair &p = w.pairs[storage->octets[0] & 1];
    const COMMENDAnonReaderReceiveTarget t = {&w.anonReader, &w.anonReaderState, &p.key, &p.remoteWriter, &p.state};
    COMMENDAnonReaderService_processSubmessage(&t, c, reception, worker);
    return 1;
}

Hook g_hook = {{onAnonSubmessage}};

readerfuzz::FixedClock g_clock = {{readerfuzz::FixedClock::getTime, nullptr, nullptr}, {1, 2}};

COMMENDFragmentedSampleTableResourcePoolProperty poolProperty(int dynamic)
{
    COMMENDFragmentedSampleTableResourcePoolProperty p{};
    p.initialCount = 2;
    p.maxCount = 8;
    p.maxFragmentedSamplesPerTable = SAMPLES_PER_TABLE;
    p.maxFragmentsPerSample = 512;
    p.sampleDataSize = 4096;
    p.sampleParamsSize = dynamic ? -1 : 64;
    p.dynamicSampleDataAllocation = dynamic;
    p.name = "fuzz";
    p.maxBytesPerTable = 64 * 1024;
    return p;
}

bool buildWorld()
{
    World &w = g_world;
    if (!readerfuzz::makeBase(&w)) return false;
    VRAKExclusiveArea *ea = VRAKDatabase_createExclusiveAreaEx(w.database, 10, "interpreter", w.worker);
    w.interpreter = MIGInterpreter_new(w.database, ea, &RECEIVER, nullptr, nullptr, &g_clock.clock, nullptr, w.worker);
    if (w.interpreter == nullptr) return false;
    w.facade.interpreter = w.interpreter;
    w.facade.participantClock = &g_clock.clock;
    w.facade.database = w.database;
    VRAKExclusiveArea *tablesEa = VRAKDatabase_createExclusiveAreaEx(w.database, 5, "ber tables", w.worker);
    w.readerEa = VRAKDatabase_createExclusiveAreaEx(w.database, 20, "ber reader", w.worker);
    w.service = COMMENDBeReaderService_new(w.database, &w.facade, nullptr, tablesEa, w.worker);
    if (w.service == nullptr) return false;
    for (int dynamic = 0; dynamic < 2; ++dynamic) {
        const COMMENDFragmentedSampleTableResourcePoolProperty p = poolProperty(dynamic);
        w.pool[dynamic] = COMMENDFragmentedSampleTableResourcePool_new(&p, nullptr);
        if (w.pool[dynamic] == nullptr) return false;
    }
    return true;
}

bool checkTable(const COMMENDFragmentedSampleTable *table)
{
    return table == nullptr || (table->sampleCount >= 0 && table->sampleCount <= SAMPLES_PER_TABLE &&
                                table->bytesHeld <= table->resourcePool->property.maxBytesPerTable);
}

/* Fresh best-effort reader and pairs through the service's slots. */
void setUpService(int mode)
{
    World &w = g_world;
    COMMENDReaderService *s = &w.service->base;
    COMMENDBeReaderServiceReaderProperty property{};
    property.localReader.reassembly = (mode & 4) == 0;
    property.localReader.fragmentPool = poolProperty((mode >> 5) & 1);
    property.localReader.sampleFlagsAreFragFlags = (mode >> 3) & 1;
    property.localReader.firstFragmentTimestampOnly = (mode >> 4) & 1;
    property.localReader.builtinMaxSampleSize = 1024;
    property.localReader.noEntryports = 1;
    property.localReader.multicastLocator.kind = -1;
    property.outOfOrderAcceptance = (mode >> 1) & 1;
    const unsigned char info[COMMEND_REMOTE_WRITER_INFO_SIZE] = {1};
    for (int i = 0; i < 2; ++i) {
        if (!s->createReader(s, nullptr, READERS[i], nullptr, &g_sampleListener, &g_activityListener, nullptr,
                             &property, w.readerEa, w.worker)) {
            std::abort();
        }
        const MIGRtpsGuid guid = {SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i]};
        if (!s->assertRemoteWriter(s, READERS[i], &guid, info, info, nullptr, w.worker)) std::abort();
    }
}

void tearDownService()
{
    World &w = g_world;
    COMMENDReaderService *s = &w.service->base;
    for (int i = 0; i < 2; ++i) {
        if (!s->destroyReader(s, READERS[i], w.worker)) std::abort();
    }
    int32_t finished = 0;
    (void)VRAKDatabase_cleanup(w.database, &finished, w.worker);
}

/* Fresh anonymous reader and pairs, fed by the hook. */
void setUpAnon(int mode)
{
    World &w = g_world;
    COMMENDFragmentedSampleTableResourcePool *pool = w.pool[(mode >> 5) & 1];
    const bool reassembly = (mode & 4) == 0;
    std::memset(&w.anonReader, 0, sizeof(w.anonReader));
    std::memset(&w.anonReaderState, 0, sizeof(w.anonReaderState));
    w.anonReader.localReader.sampleListener = &g_sampleListener;
    w.anonReader.localReader.reassembly = reassembly;
    w.anonReaderState.builtinMaxSampleSize = 1024;
    for (uint8_t i = 0; i < 2; ++i) {
        AnonPair &p = w.pairs[i];
        std::memset(&p, 0, sizeof(p));
        p.key = {READERS[i], SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i]};
        p.remoteWriter.fragmentedSampleTable = reassembly ? COMMENDFragmentedSampleTable_new(pool) : nullptr;
        if (reassembly && p.remoteWriter.fragmentedSampleTable == nullptr) std::abort();
        p.state.sampleListener = &g_sampleListener;
        MIGInterpreterListenerStorage storage{};
        storage.octets[0] = i;
        const MIGInterpreterListenerKey k = {{SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i], READERS[i]}};
        if (!MIGInterpreter_assertListener(w.interpreter, &k, &g_hook.listener, &storage, w.worker)) std::abort();
    }
}

void tearDownAnon()
{
    World &w = g_world;
    for (int i = 0; i < 2; ++i) {
        AnonPair &p = w.pairs[i];
        if (!checkTable(p.remoteWriter.fragmentedSampleTable)) std::abort();
        if (p.remoteWriter.fragmentedSampleTable != nullptr) {
            COMMENDFragmentedSampleTable_delete(p.remoteWriter.fragmentedSampleTable);
        }
        const MIGInterpreterListenerKey k = {{SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i], READERS[i]}};
        if (!MIGInterpreter_removeListener(w.interpreter, &k, w.worker)) std::abort();
    }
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
    const int mode = data[0];
    const bool anonymous = (mode & 1) != 0;
    if (anonymous) {
        setUpAnon(mode);
    } else {
        setUpService(mode);
    }
    readerfuzz::parseInput(w.interpreter, w.worker, data, size);
    if (anonymous) {
        tearDownAnon();
    } else {
        tearDownService();
    }
    return 0;
}
