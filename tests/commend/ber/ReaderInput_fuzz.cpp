/* Fuzz target: a received message through the interpreter into the reader
 * services' receive paths, with reassembly. The first octet picks the
 * reader: bit 0 the anonymous reader (else best-effort), bit 1 out-of-order
 * acceptance, bit 2 no reassembly, bit 3 fragment flags kept as they are,
 * bit 4 the timestamp of the first fragment only, bit 5 sample buffers of the
 * exact size. The rest follows an RTPS header from the writer's participant;
 * submessages for (writer 0x1C2, reader 0x1C7) or (builtin writer 0x100C2,
 * reader 0x100C7) reach the reader. Each input starts from a fresh pair and
 * an empty fragmented sample table; the listener reads every octet it is
 * handed, so a delivered buffer that runs past its memory shows up under the
 * sanitizers, and the table's limits are checked after every input. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clock/Clock.h"
#include "commend/CommendLog.h"
#include "commend/anonr/AnonReaderService.h"
#include "commend/ber/BeReaderService.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "mig/MigLog.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "support/Fuzz.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/worker/Worker.h"

namespace {

const MIGRtpsGuidPrefix RECEIVER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u};
const MIGRtpsGuidPrefix SENDER = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
const uint32_t WRITERS[2] = {0x000001C2u, 0x000100C2u};
const uint32_t READERS[2] = {0x000001C7u, 0x000100C7u};
const int32_t SAMPLES_PER_TABLE = 3;

volatile uint32_t g_sink;

uint32_t touch(const VRAKBuffer &b)
{
    uint32_t sum = 0;
    if (b.length < 0) std::abort();
    for (int32_t i = 0; i < b.length; ++i) sum += static_cast<uint8_t>(b.pointer[i]);
    return sum;
}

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

struct Pair {
    COMMENDBeRemoteWriterKey beKey;
    COMMENDBeRemoteWriterRO beRemoteWriter;
    COMMENDBeRemoteWriterRW beState;
    COMMENDAnonRemoteWriterKey anonKey;
    COMMENDAnonRemoteWriterRO anonRemoteWriter;
    COMMENDAnonRemoteWriterRW anonState;
};

struct World {
    VRAKWorkerFactory *factory;
    VRAKWorker *worker;
    VRAKDatabase *database;
    MIGInterpreter *interpreter;
    COMMENDFragmentedSampleTableResourcePool *pool[2]; /* pooled, exact-size buffers */
    VRAKSkiplistDescription description;
    VRAKFastBufferPool *intervalPool;
    int mode;
    COMMENDBeReaderRO beReader;
    COMMENDBeReaderRW beReaderState;
    COMMENDAnonReaderRO anonReader;
    COMMENDLocalReaderRW anonReaderState;
    Pair pairs[2];
};
World g_world;

struct Hook {
    MIGInterpreterListener listener; /* first member */
};

int32_t onSubmessage(MIGInterpreterListener *, MIGInterpreterContext *c, const ORXNtpTime *reception,
                     const MIGInterpreterListenerStorage *storage, int32_t size, VRAKWorker *worker) noexcept
{
    World &w = g_world;
    Pair &p = w.pairs[storage->octets[0]];
    if (w.mode & 1) {
        const COMMENDAnonReaderReceiveTarget t = {&w.anonReader, &w.anonReaderState, &p.anonKey, &p.anonRemoteWriter,
                                                  &p.anonState};
        COMMENDAnonReaderService_processSubmessage(&t, c, reception, worker);
    } else {
        const COMMENDBeReaderReceiveTarget t = {&w.beReader, &w.beReaderState, &p.beKey, &p.beRemoteWriter,
                                                &p.beState};
        COMMENDBeReaderService_processSubmessage(&t, c, reception, size, worker);
    }
    return 1;
}

Hook g_hook = {{onSubmessage}};

struct FixedClock {
    ORXClock clock;
    static int32_t getTime(ORXClock *, ORXNtpTime *t) noexcept
    {
        t->sec = 1;
        t->frac = 2;
        return 1;
    }
};
FixedClock g_clock = {{FixedClock::getTime, nullptr, nullptr}};

bool buildWorld()
{
    World &w = g_world;
    w.factory = VRAKWorkerFactory_new(64);
    w.worker = w.factory != nullptr ? VRAKWorkerFactory_createWorker(w.factory, "fuzz") : nullptr;
    if (w.worker == nullptr) return false;
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(w.factory, 100, "db");
    w.database = VRAKDatabase_new(w.factory, databaseEa, nullptr, w.worker);
    if (w.database == nullptr) return false;
    VRAKExclusiveArea *ea = VRAKDatabase_createExclusiveAreaEx(w.database, 10, "interpreter", w.worker);
    w.interpreter = MIGInterpreter_new(w.database, ea, &RECEIVER, nullptr, nullptr, &g_clock.clock, nullptr, w.worker);
    if (w.interpreter == nullptr) return false;
    for (uint8_t i = 0; i < 2; ++i) {
        MIGInterpreterListenerStorage storage{};
        storage.octets[0] = i;
        const MIGInterpreterListenerKey k = {{SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i], READERS[i]}};
        if (!MIGInterpreter_assertListener(w.interpreter, &k, &g_hook.listener, &storage, w.worker)) return false;
    }
    for (int dynamic = 0; dynamic < 2; ++dynamic) {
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
        w.pool[dynamic] = COMMENDFragmentedSampleTableResourcePool_new(&p, nullptr);
        if (w.pool[dynamic] == nullptr) return false;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&w.description, 8, 2)) return false;
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    w.intervalPool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr,
                                                      nullptr, nullptr, nullptr, &property,
                                                      "struct VRAKSequenceNumberInterval", 0);
    return w.intervalPool != nullptr;
}

/* A fresh reader and pair for the input's mode. */
void setUpPairs(int mode)
{
    World &w = g_world;
    w.mode = mode;
    COMMENDFragmentedSampleTableResourcePool *pool = w.pool[(mode >> 5) & 1];
    const bool reassembly = (mode & 4) == 0;
    std::memset(&w.beReader, 0, sizeof(w.beReader));
    std::memset(&w.beReaderState, 0, sizeof(w.beReaderState));
    std::memset(&w.anonReader, 0, sizeof(w.anonReader));
    std::memset(&w.anonReaderState, 0, sizeof(w.anonReaderState));
    w.beReader.localReader.sampleListener = &g_sampleListener;
    w.beReader.localReader.reassembly = reassembly;
    w.beReader.localReader.sampleFlagsAreFragFlags = (mode >> 3) & 1;
    w.beReader.activityListener = &g_activityListener;
    w.beReader.outOfOrderAcceptance = (mode >> 1) & 1;
    w.beReaderState.localReader.firstFragmentTimestampOnly = (mode >> 4) & 1;
    w.beReaderState.localReader.builtinMaxSampleSize = 1024;
    w.anonReader.localReader = w.beReader.localReader;
    w.anonReaderState.builtinMaxSampleSize = 1024;
    for (int i = 0; i < 2; ++i) {
        Pair &p = w.pairs[i];
        std::memset(&p, 0, sizeof(p));
        p.beKey = {READERS[i], SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i]};
        p.anonKey = {READERS[i], SENDER.hostId, SENDER.appId, SENDER.instanceId, WRITERS[i]};
        COMMENDFragmentedSampleTable *table = reassembly ? COMMENDFragmentedSampleTable_new(pool) : nullptr;
        if (reassembly && table == nullptr) std::abort();
        p.beRemoteWriter.fragmentedSampleTable = table;
        p.anonRemoteWriter.fragmentedSampleTable = table;
        p.beState.statistics = &p.beState.matchedPublicationStatistics;
        p.beState.sampleListener = &g_sampleListener;
        p.beState.activityListener = &g_activityListener;
        p.anonState.sampleListener = &g_sampleListener;
        if (w.beReader.outOfOrderAcceptance) {
            VRAKSequenceNumberIntervalListProperty lp = {0, 0, COMMEND_BE_READER_ACCEPTED_WINDOW};
            p.beState.acceptedSnList =
                VRAKSequenceNumberIntervalList_newWithProperty(&w.description, w.intervalPool, nullptr, &lp);
            if (p.beState.acceptedSnList == nullptr) std::abort();
        }
    }
}

void tearDownPairs()
{
    for (Pair &p : g_world.pairs) {
        COMMENDFragmentedSampleTable *table = p.beRemoteWriter.fragmentedSampleTable;
        if (table != nullptr) {
            if (table->sampleCount > SAMPLES_PER_TABLE || table->sampleCount < 0) std::abort();
            if (table->bytesHeld > table->resourcePool->property.maxBytesPerTable) std::abort();
            COMMENDFragmentedSampleTable_delete(table);
        }
        if (p.beState.acceptedSnList != nullptr) VRAKSequenceNumberIntervalList_delete(p.beState.acceptedSnList);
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
    setUpPairs(data[0]);
    /* Exactly the message's octets: anything read past them is caught. */
    std::vector<char> message(MIG_RTPS_HEADER_SIZE + size - 1);
    const char header[MIG_RTPS_HEADER_SIZE] = {'R', 'T', 'P', 'S', 2, 5, 0x01, static_cast<char>(0xC5),
                                               1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(message.data(), header, sizeof(header));
    if (size > 1) std::memcpy(message.data() + MIG_RTPS_HEADER_SIZE, data + 1, size - 1);
    const VRAKBuffer buffer = {static_cast<int32_t>(message.size()), message.data()};
    MIGInterpreterContext *c = MIGInterpreter_getContext(w.interpreter, 1, w.worker);
    if (c == nullptr) std::abort();
    const ORXNtpTime reception = {3, 4};
    MIGInterpreter_parse(w.interpreter, c, &buffer, &reception, nullptr, w.worker);
    tearDownPairs();
    return 0;
}
