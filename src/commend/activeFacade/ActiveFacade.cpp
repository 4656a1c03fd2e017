/* The active facade: creation, the four facade operations, the three-step
 * shutdown and the counters that decide when each step is complete.
 *
 * Records: COMMENDActiveFacade owns the wall clock, the "RCV" table and its
 * two per-worker cursors, the smart timer, the event generator, the job
 * dispatcher, the sender, the receiver, the interpreter, the generator, the
 * capture manager and (when it made it) the receive thread factory. The
 * worker factory, the participant's area, the active database, the two
 * clocks, the configurator and the given thread factories stay the caller's.
 *
 * Threads: the receive threads (ActiveFacadeReceiver.cpp), the event thread
 * and the job-dispatcher threads run inside; everything else comes from
 * participant and application threads. state is read by the receive
 * threads without a lock and changed by atomic exchange; both counters
 * change only by atomic add.
 *
 * Counters: activeObjectCount +1 for the "RCV" table, the event generator,
 * the sender, the receiver and the interpreter as each is created (and for
 * each outside object registered); -1 when each reports its end. threadCount
 * +1 per receive, event and dispatcher thread, -1 as each stops. The event
 * thread adds itself only once it runs, after its generator's creation
 * returned, so the wake-up completes at threadCount 0 with the event
 * generator stopped; the shutdown at activeObjectCount 0.
 *
 * Lifecycle: new (state 0 -> 1) -> preShutdownWakeup (2) -> shutdown (4, then
 * 8) -> delete. A failed creation runs the same three steps.
 */
#include "commend/activeFacade/ActiveFacade.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/CommendLog.h"
#include "commend/activeFacade/ActiveFacade_impl.h"
#include "commend/facade/FacadeOperations.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "event/timer/Timer.h"
#include "netio/configurator/Configurator.h"
#include "netio_cap/manager/Manager.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_THREAD_START_sdd[1] = {
    {0x20B3000u, "receive thread starting up: name=%s, priority=%d, stack=%dB\n"}};
const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_DISOWN_s[1] = {{0x20B3001u, "%s disowning receive resource\n"}};
const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_PARSE_s[1] = {{0x20B3002u, "%s parsing message\n"}};
const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_RETURN_LOAN_s[1] = {{0x20B3003u, "%s returning message loan\n"}};

namespace {

constexpr uint32_t kShutdownSleepFraction = 10000000u; /* about 2.3 ms; the OS layer sleeps at least 10 ms */
constexpr int64_t kSlowWaitSeconds = 20;
constexpr int32_t kSlowWaitSleeps = 3;

inline COMMENDActiveFacade *activeOf(COMMENDFacade *facade) { return reinterpret_cast<COMMENDActiveFacade *>(facade); }

/* Adds period to sum, carrying the fraction and saturating the seconds. */
void addTime(ORXNtpTime *sum, const ORXNtpTime *period)
{
    const uint64_t fraction = (uint64_t)sum->frac + period->frac;
    int64_t seconds = sum->sec + period->sec + (int64_t)(fraction >> 32);
    if (seconds > 0xFFFFFFFFLL) {
        seconds = 0xFFFFFFFFLL;
    }
    sum->sec = seconds;
    sum->frac = (uint32_t)fraction;
}

bool reached(const ORXNtpTime *elapsed, const ORXNtpTime *limit)
{
    return elapsed->sec > limit->sec || (elapsed->sec == limit->sec && elapsed->frac >= limit->frac);
}

/* The active database's thread cleans up at once instead of at its next
 * period (what removed entry ports, destinations and tables wait for). */
bool wakeActiveDatabase(ORXEventActiveDatabase *activeDatabase)
{
    if (activeDatabase == nullptr || activeDatabase->timer == nullptr || activeDatabase->timer->wakeup == nullptr) {
        return true;
    }
    return activeDatabase->timer->wakeup(activeDatabase->timer) != 0;
}

/* Every thread has stopped: none counted, and the event thread, which is
 * counted only once it runs, is not between its start and its count (its
 * generator reaches the stopped state after the thread's started function,
 * and its stopped function follows). */
bool threadsStopped(COMMENDActiveFacade *f)
{
    return __atomic_load_n(&f->threadCount, __ATOMIC_ACQUIRE) == 0 &&
           (f->activeGenerator == nullptr ||
            __atomic_load_n(&f->activeGenerator->state, __ATOMIC_ACQUIRE) == ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED);
}

void sleepPeriod(const COMMENDActiveFacade *f, const char *method)
{
    if (!ORXOsapiThread_sleep(&f->property.shutdownSleepPeriod)) {
        AF_PARAM_LOG(ORX_LOG_BIT_WARNING, nullptr, method, ORX_LOG_OS_FAILURE_TEMPLATE, "%s",
                     "Sleep to wait for active facade threads to stop");
    }
}

/* ---- Handlers ------------------------------------------------------------------- */

void onGeneratorThreadStarted(ORXEventActiveGenerator *, void *param, VRAKWorker *worker) noexcept
{
    onThreadStarted(static_cast<COMMENDActiveFacade *>(param), worker);
}

void onGeneratorThreadStopped(ORXEventActiveGenerator *, void *param, VRAKWorker *worker) noexcept
{
    auto *f = static_cast<COMMENDActiveFacade *>(param);
    callParticipantStopped(f, worker);
    COMMENDActiveFacade_decrementActiveObjectCount(f);
    threadStopped(f);
}

void onDispatcherThreadStarted(ORXEventJobDispatcher *, void *param, VRAKWorker *worker) noexcept
{
    onThreadStarted(static_cast<COMMENDActiveFacade *>(param), worker);
}

void onDispatcherThreadStopped(ORXEventJobDispatcher *, void *param, VRAKWorker *worker) noexcept
{
    auto *f = static_cast<COMMENDActiveFacade *>(param);
    callParticipantStopped(f, worker);
    threadStopped(f);
}

void onComponentFinalized(void *, void *param, VRAKWorker *) noexcept
{
    COMMENDActiveFacade_decrementActiveObjectCount(static_cast<COMMENDActiveFacade *>(param));
}

void onInterpreterFinalized(MIGInterpreter *, void *param, VRAKWorker *) noexcept
{
    COMMENDActiveFacade_decrementActiveObjectCount(static_cast<COMMENDActiveFacade *>(param));
}

void onThreadTableFinalized(void *param, void *, void *, VRAKWorker *worker) noexcept
{
    COMMENDActiveFacade_decrementActiveObjectCount(static_cast<COMMENDActiveFacade *>(param));
    AF_LOG(ORX_LOG_BIT_LOCAL, worker, "COMMENDActiveFacade_onThreadTableFinalized", ORX_LOG_STOP_s,
           COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME);
}

/* A "RCV" record is freed: its thread has finished with its worker, its
 * buffer and its record (its cursor, started until its very end, kept the
 * record alive). */
void onThreadRecordRemoved(void *param, const void *key, const void *readOnlyArea, void *readWriteArea,
                           VRAKWorker *worker) noexcept
{
    auto *f = static_cast<COMMENDActiveFacade *>(param);
    VRAKWorker *threadWorker = *static_cast<VRAKWorker *const *>(key);
    if (threadWorker != nullptr) {
        VRAKWorkerFactory_destroyWorkerEx(f->head.workerFactory, threadWorker, worker);
    }
    void *thread = *static_cast<void **>(readWriteArea);
    if (thread != nullptr) {
        ORXOsapiThreadFactory_destroyThread(f->threadFactory, thread);
    }
    const auto *buffer = static_cast<const VRAKBuffer *>(readOnlyArea);
    if (buffer->pointer != nullptr) {
        ORXOsapiHeap_freeBufferAligned(buffer->pointer);
    }
}

bool createThreadTable(COMMENDActiveFacade *f, VRAKWorker *worker)
{
    VRAKOrderedDataType key, ro, rw;
    VRAKOrderedDataType_define(&key, (int32_t)sizeof(VRAKWorker *), (int32_t)alignof(VRAKWorker *),
                               VRAKOrderedDataType_comparePointer, VRAKOrderedDataType_printPointer);
    VRAKOrderedDataType_define(&ro, (int32_t)sizeof(VRAKBuffer), (int32_t)alignof(VRAKBuffer),
                               VRAKOrderedDataType_compareQuadUInt, VRAKOrderedDataType_printDoubleInt);
    VRAKOrderedDataType_define(&rw, (int32_t)sizeof(void *), (int32_t)alignof(void *),
                               VRAKOrderedDataType_comparePointer, VRAKOrderedDataType_printPointer);
    VRAKExclusiveArea *tableEA = ORXNetioConfigurator_getConcurrency(f->head.configurator)->tableEA;
    return VRAKDatabase_createTable(f->head.database, &f->threadTable, COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME,
                                    &key, &ro, &rw, nullptr, tableEA, onThreadTableFinalized, f, onThreadRecordRemoved,
                                    f, &f->property.threadTableGrowth, nullptr, worker) != 0;
}


/* ---- Shutdown steps --------------------------------------------------------------- */

/* Runs step once it has not succeeded yet; true when it has (now or
 * before). */
template <typename Step>
bool runOnce(COMMENDActiveFacade *f, uint32_t bit, Step &&step)
{
    if ((f->shutdownStepsDone & bit) != 0) {
        return true;
    }
    if (!step()) {
        return false;
    }
    f->shutdownStepsDone |= bit;
    return true;
}

/* The "RCV" table goes (the receiver shuts down while its cursor is held):
 * true when the table and the receiver are done. */
bool removeThreadTable(COMMENDActiveFacade *f, VRAKWorker *worker)
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_shutdown";
    if (f->threadCursors == nullptr) {
        /* A creation that failed between the table and its cursors (no
         * receiver exists yet then). */
        if (f->threadTable.manager != nullptr && !VRAKDatabase_removeTable(f->head.database, &f->threadTable, worker)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                   COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME);
            return false;
        }
        return true;
    }
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(f->threadCursors, &cursor, nullptr, worker)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s,
               COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME);
        return false;
    }
    bool ok = runOnce(f, COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_RECEIVER, [&] {
        if (f->head.receiver != nullptr && !ORXNetioReceiver_shutdown(f->head.receiver, worker)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "receiver");
            return false;
        }
        return true;
    });
    if (!ok) {
        /* The table stays for the next call, which needs it to retry. */
    } else if (!VRAKCursor_lockTable(cursor, nullptr)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
               COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME);
        ok = false;
    } else {
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeTable(cursor, nullptr, &alreadyRemoved)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                   COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME);
            ok = false;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* Every step of the shutdown that has not succeeded yet, each tried once;
 * true when all have. */
bool runShutdownSteps(COMMENDActiveFacade *f, VRAKWorker *worker)
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_shutdown";
    bool ok = runOnce(f, COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_JOB_DISPATCHER, [&] {
        if (f->head.jobDispatcher != nullptr && !ORXEventJobDispatcher_shutdown(f->head.jobDispatcher, worker)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "job dispatcher");
            return false;
        }
        return true;
    });
    ok = runOnce(f, COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_THREAD_TABLE, [&] { return removeThreadTable(f, worker); }) &&
         ok;
    ok = runOnce(f, COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_INTERPRETER,
                 [&] {
                     if (f->head.interpreter != nullptr && !MIGInterpreter_shutdown(f->head.interpreter, worker)) {
                         AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "interpreter");
                         return false;
                     }
                     return true;
                 }) &&
         ok;
    ok = runOnce(f, COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_SENDER,
                 [&] {
                     if (f->head.sender != nullptr && !ORXNetioSender_shutdown(f->head.sender, worker)) {
                         AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "sender");
                         return false;
                     }
                     return true;
                 }) &&
         ok;
    return ok;
}

} // namespace

namespace zeph::commend::detail {

void callParticipantStarted(COMMENDActiveFacade *f, VRAKWorker *worker) noexcept
{
    const COMMENDActiveFacadeThreadListener *l = f->participantThreadListener;
    if (l != nullptr && l->onThreadStarted != nullptr) {
        l->onThreadStarted(f, l->onThreadStartedParam, worker);
    }
}

void callParticipantStopped(COMMENDActiveFacade *f, VRAKWorker *worker) noexcept
{
    const COMMENDActiveFacadeThreadListener *l = f->participantThreadListener;
    if (l != nullptr && l->onThreadStopped != nullptr) {
        l->onThreadStopped(f, l->onThreadStoppedParam, worker);
    }
}

void onThreadStarted(COMMENDActiveFacade *f, VRAKWorker *worker) noexcept
{
    callParticipantStarted(f, worker);
    __atomic_add_fetch(&f->threadCount, 1, __ATOMIC_ACQ_REL);
}

void threadStopped(COMMENDActiveFacade *f) noexcept
{
    const int32_t before = __atomic_fetch_sub(&f->threadCount, 1, __ATOMIC_ACQ_REL);
    if (before < 1) {
        AF_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDActiveFacade_threadStopped", ORX_LOG_FAILURE_TEMPLATE, "%s",
                     "Active Facade thread count underflow");
    }
}

} // namespace zeph::commend::detail

extern "C" {

void COMMENDActiveFacadeProperty_initialize(struct COMMENDActiveFacadeProperty *p) ORX_NOEXCEPT
{
    memset(p, 0, sizeof(*p));
    strcpy(p->threadNameText, "#####");
    const ORXEventPassiveGeneratorProperty passive = ORX_EVENT_PASSIVE_GENERATOR_PROPERTY_DEFAULT;
    p->passiveEventGenerator = passive;
    const ORXEventJobDispatcherPoolGrowth growth = {16, -1, 16};
    p->jobDispatcher.definedJobPool = growth;
    p->jobDispatcher.scheduledJobPool = growth;
    p->jobDispatcher.agentPool = growth;
    p->jobDispatcher.groupPool = growth;
    p->jobDispatcher.threadPool = growth;
    p->jobDispatcher.tokenBucketPool = growth;
    strcpy(p->jobDispatcher.threadNameIdentifier, "#####");
    p->jobDispatcher.threadDestructionTimeout = 10;
    const MIGGeneratorProperty generator = MIG_GENERATOR_PROPERTY_DEFAULT;
    p->generator = generator;
    const MIGInterpreterProperty interpreter = MIG_INTERPRETER_PROPERTY_DEFAULT;
    p->interpreter = interpreter;
    const ORXNetioReceiverProperty receiver = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;
    p->receiver = receiver;
    const ORXNetioSenderProperty sender = ORX_NETIO_SENDER_PROPERTY_DEFAULT;
    p->sender = sender;
    const ORXEventActiveGeneratorProperty eventGenerator = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    p->eventGenerator = eventGenerator;
    p->receiveThread.priority = 0;
    p->receiveThread.stackSize = -1;
    p->receiveThread.options = 0x12;
    p->receiveThreadCount = 0;
    p->receiveBufferSize = COMMEND_ACTIVE_FACADE_RECEIVE_BUFFER_SIZE_AUTO;
    p->receiveBufferAlignment = 4;
    p->threadTableGrowth.initial = 16;
    p->threadTableGrowth.maximal = -1;
    p->threadTableGrowth.increment = -1;
    p->shutdownSleepPeriod.sec = 0;
    p->shutdownSleepPeriod.frac = kShutdownSleepFraction;
    p->shutdownWaitMax.sec = 60;
    p->shutdownWaitMax.frac = 0;
}

struct COMMENDActiveFacade *COMMENDActiveFacade_new(
    struct VRAKWorkerFactory *workerFactory, struct ORXEventActiveDatabase *activeDatabase,
    struct VRAKExclusiveArea *exclusiveArea, struct ORXClock *participantClock, struct ORXClock *timestampClock,
    const struct COMMENDActiveFacadeThreadListener *participantThreadListener,
    const struct COMMENDActiveFacadeProperty *property, struct ORXNetioConfigurator *configurator,
    struct ORXOsapiThreadFactory *receiveThreadFactory, struct ORXOsapiThreadFactory *eventThreadFactory,
    struct ORXOsapiThreadFactory *jobDispatcherThreadFactory, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_new";
    if (property == nullptr || configurator == nullptr || activeDatabase == nullptr ||
        (property->guidPrefix.hostId == 0 && property->guidPrefix.appId == 0 && property->guidPrefix.instanceId == 0)) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    COMMENDActiveFacade *f = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&f, struct COMMENDActiveFacade)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
               (int)sizeof(COMMENDActiveFacade));
        return nullptr;
    }
    memset(f, 0, sizeof(*f));
    f->property = *property;
    f->property.threadNameText[COMMEND_ACTIVE_FACADE_THREAD_NAME_TEXT_SIZE - 1] = '\0';
    f->threadTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    const uint32_t prefix[3] = {property->guidPrefix.hostId, property->guidPrefix.appId,
                                property->guidPrefix.instanceId};
    bool ok = true;
    const char *failed = nullptr;

    if (receiveThreadFactory != nullptr) {
        f->threadFactory = receiveThreadFactory;
    } else {
        f->threadFactory = ORXOsapiThreadFactory_newDefault();
        f->ownsThreadFactory = 1;
        if (f->threadFactory == nullptr) {
            failed = "receive thread factory";
            ok = false;
        }
    }
    f->participantThreadListener = participantThreadListener;
    f->head.addEntryport = COMMENDActiveFacade_addEntryport;
    f->head.removeEntryport = COMMENDActiveFacade_removeEntryport;
    f->head.checkEntryports = COMMENDActiveFacade_checkEntryports;
    f->head.removeDestination = COMMENDActiveFacade_removeDestination;
    f->head.workerFactory = workerFactory;
    f->head.exclusiveArea = exclusiveArea;
    f->head.database = activeDatabase->database;
    f->head.participantClock = participantClock;
    f->head.timestampClock = timestampClock;
    f->activeDatabase = activeDatabase;
    f->head.configurator = configurator;

    if (ok && (f->head.wallClock = ORXSystemClock_new()) == nullptr) {
        AF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Wall clock");
        ok = false;
    }
    if (ok) {
        if (!createThreadTable(f, worker)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                   COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME);
            ok = false;
        } else {
            COMMENDActiveFacade_incrementActiveObjectCount(f);
        }
    }
    if (ok) {
        f->threadCursors = VRAKDatabase_createCursorPerWorker(f->head.database, &f->threadTable);
        f->receiveCursors = VRAKDatabase_createCursorPerWorker(f->head.database, &f->threadTable);
        if (f->threadCursors == nullptr || f->receiveCursors == nullptr) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            ok = false;
        }
    }
    if (ok && (f->timer = ORXEventSmartTimer_new()) == nullptr) {
        failed = "timer";
        ok = false;
    }
    if (ok) {
        f->eventThreadListener.onThreadStopped = onGeneratorThreadStopped;
        f->eventThreadListener.onThreadStoppedParam = f;
        f->eventThreadListener.onThreadStarted = onGeneratorThreadStarted;
        f->eventThreadListener.onThreadStartedParam = f;
        f->activeGenerator = ORXEventActiveGenerator_new(nullptr, workerFactory, participantClock, &f->timer->parent,
                                                         &f->eventThreadListener, &f->property.eventGenerator,
                                                         eventThreadFactory, prefix, worker);
        if (f->activeGenerator == nullptr) {
            failed = "eventGenerator";
            ok = false;
        } else {
            f->head.eventGenerator = &f->activeGenerator->parent;
            COMMENDActiveFacade_incrementActiveObjectCount(f);
        }
    }
    if (ok) {
        f->dispatcherThreadListener.onThreadStarted = onDispatcherThreadStarted;
        f->dispatcherThreadListener.onThreadStartedParam = f;
        f->dispatcherThreadListener.onThreadStopped = onDispatcherThreadStopped;
        f->dispatcherThreadListener.onThreadStoppedParam = f;
        f->head.jobDispatcher = ORXEventJobDispatcher_new(
            participantClock, f->head.eventGenerator, workerFactory, jobDispatcherThreadFactory, nullptr,
            COMMENDActiveFacade_compareAgentGroup, nullptr, &f->dispatcherThreadListener, &f->property.jobDispatcher);
        if (f->head.jobDispatcher == nullptr) {
            failed = "jobDispatcher";
            ok = false;
        }
    }
    if (ok) {
        f->objectListener.callback = onComponentFinalized;
        f->objectListener.param = f;
        f->interpreterListener.onFinalized = onInterpreterFinalized;
        f->interpreterListener.parameter = f;
        if (ORXNetioCap_isNetworkCaptureEnabled()) {
            ORXNetioCapClassIdConverter converter;
            COMMENDFacade_getCaptureClassIdConverter(&converter, configurator);
            f->head.captureManager = ORXNetioCapManager_new(f->property.threadNameText, prefix, &converter);
            if (f->head.captureManager == nullptr) {
                failed = "Network Capture Manager";
                ok = false;
            }
        }
    }
    if (ok) {
        static_assert(sizeof(ORXNetioSenderObjectListener) == sizeof(COMMENDActiveFacadeObjectListener),
                      "the sender's and the receiver's object listeners are the facade's");
        f->head.sender = ORXNetioSender_new(participantClock, f->head.database,
                                            reinterpret_cast<const ORXNetioSenderObjectListener *>(&f->objectListener),
                                            configurator, &f->property.sender, worker);
        if (f->head.sender == nullptr) {
            failed = "sender";
            ok = false;
        } else {
            COMMENDActiveFacade_incrementActiveObjectCount(f);
        }
    }
    if (ok) {
        f->head.receiver =
            ORXNetioReceiver_new(participantClock, f->head.database,
                                 reinterpret_cast<const ORXNetioReceiverObjectListener *>(&f->objectListener),
                                 configurator, &f->property.receiver, f->head.captureManager, worker);
        if (f->head.receiver == nullptr) {
            failed = "receiver";
            ok = false;
        } else {
            COMMENDActiveFacade_incrementActiveObjectCount(f);
        }
    }
    if (ok) {
        f->head.interpreter =
            MIGInterpreter_new(f->head.database, exclusiveArea, &f->property.guidPrefix, &f->interpreterListener,
                               &f->property.interpreter, timestampClock, f->head.captureManager, worker);
        if (f->head.interpreter == nullptr) {
            failed = "messageInterpreter";
            ok = false;
        } else {
            COMMENDActiveFacade_incrementActiveObjectCount(f);
        }
    }
    if (ok) {
        COMMENDFacadeSendPort_init(&f->sendPort, f->head.sender);
        f->head.generator = MIGGenerator_new(&f->property.guidPrefix, &f->sendPort.port, &f->property.generator,
                                             timestampClock, f->head.captureManager, workerFactory);
        if (f->head.generator == nullptr) {
            failed = "messageGenerator";
            ok = false;
        }
    }
    if (ok) {
        __atomic_store_n(&f->state, COMMEND_ACTIVE_FACADE_STATE_RUNNING, __ATOMIC_RELEASE);
        if ((f->property.receiver.flags & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE) != 0) {
            return f;
        }
        const int32_t n = ORXNetioReceiver_getRequiredThreadCount(f->head.receiver, worker);
        if (n >= 0 && COMMENDActiveFacade_addReceiverThreadEA(f, nullptr, n, worker) >= n) {
            return f;
        }
        failed = "receive threads";
    }
    if (failed != nullptr) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failed);
    }
    /* Each take-down step is tried again once: a failed allocation on the
     * way down must not leave the facade behind. */
    bool woken = false;
    for (int attempt = 0; attempt < 2 && !woken; ++attempt) {
        woken = COMMENDActiveFacade_preShutdownWakeup(f, worker) != 0;
    }
    if (!woken) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "preShutdownWakeup");
        return nullptr;
    }
    bool down = false;
    for (int attempt = 0; attempt < 2 && !down; ++attempt) {
        down = COMMENDActiveFacade_shutdown(f, worker) != 0;
    }
    if (down) {
        COMMENDActiveFacade_delete(f, worker);
    }
    return nullptr;
}

int32_t COMMENDActiveFacade_preShutdownWakeup(struct COMMENDActiveFacade *facade,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_preShutdownWakeup";
    if (facade == nullptr) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t current = __atomic_load_n(&facade->state, __ATOMIC_ACQUIRE);
    if (current == COMMEND_ACTIVE_FACADE_STATE_SHUTTING_DOWN || current == COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t before = __atomic_exchange_n(&facade->state, COMMEND_ACTIVE_FACADE_STATE_WOKEN, __ATOMIC_ACQ_REL);
    if (before == COMMEND_ACTIVE_FACADE_STATE_WOKEN) {
        if (facade->wakeupComplete) {
            return 1;
        }
        /* An earlier wake-up gave up waiting: wait again. */
    } else {
        if (facade->head.jobDispatcher != nullptr &&
            !ORXEventJobDispatcher_preShutdownWakeup(facade->head.jobDispatcher)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "job dispatcher");
            return 0;
        }
        if (facade->activeGenerator != nullptr && !ORXEventActiveGenerator_shutdown(facade->activeGenerator, worker)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "generator");
            return 0;
        }
        if (facade->head.receiver != nullptr && !ORXNetioReceiver_preShutdownWakeup(facade->head.receiver, worker)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "receiver");
            return 0;
        }
    }
    ORXNtpTime elapsed = {0, 0};
    int32_t sleeps = 0;
    bool warned = false;
    do {
        /* Receives blocked in a resource are woken whatever the selection
         * mode; again on every round, for a thread that was between its
         * state check and its receive when the previous round ran. */
        if (facade->head.receiver != nullptr && __atomic_load_n(&facade->threadCount, __ATOMIC_ACQUIRE) != 0) {
            (void)ORXNetioReceiver_unblockAllResources(facade->head.receiver, worker);
        }
        sleepPeriod(facade, METHOD_NAME);
        addTime(&elapsed, &facade->property.shutdownSleepPeriod);
        ++sleeps;
        if (!warned && sleeps > kSlowWaitSleeps && elapsed.sec >= kSlowWaitSeconds) {
            AF_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                         "Threads. Waiting for threads to finish is taking longer than expected. One (or more) "
                         "threads may not be responding");
            warned = true;
        }
        if (!threadsStopped(facade) && reached(&elapsed, &facade->property.shutdownWaitMax)) {
            AF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                         "Threads. Gave up waiting for threads to finish");
            return 0;
        }
    } while (!threadsStopped(facade));
    facade->wakeupComplete = 1;
    return 1;
}

int32_t COMMENDActiveFacade_shutdown(struct COMMENDActiveFacade *facade, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_shutdown";
    if (facade == nullptr) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t expected = COMMEND_ACTIVE_FACADE_STATE_WOKEN;
    bool fromWoken = false;
    if (facade->wakeupComplete) {
        fromWoken = __atomic_compare_exchange_n(&facade->state, &expected, COMMEND_ACTIVE_FACADE_STATE_SHUTTING_DOWN,
                                                false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    } else {
        expected = __atomic_load_n(&facade->state, __ATOMIC_ACQUIRE);
    }
    /* A shutdown that failed a step or gave up waiting may be called again:
     * it runs the steps left and waits. */
    if (!fromWoken && expected != COMMEND_ACTIVE_FACADE_STATE_SHUTTING_DOWN) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* A step that failed (a cursor that could not start, ...) is run again
     * by the next call; until it succeeded its component never reports its
     * end, so there is nothing to wait for. */
    if (!runShutdownSteps(facade, worker)) {
        return 0;
    }
    ORXNtpTime elapsed = {0, 0};
    for (;;) {
        sleepPeriod(facade, METHOD_NAME);
        addTime(&elapsed, &facade->property.shutdownSleepPeriod);
        if (!wakeActiveDatabase(facade->activeDatabase)) {
            AF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s",
                         "Wake up Active Database");
            return 0;
        }
        if (__atomic_load_n(&facade->activeObjectCount, __ATOMIC_ACQUIRE) == 0) {
            __atomic_store_n(&facade->state, COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN, __ATOMIC_RELEASE);
            return 1;
        }
        if (reached(&elapsed, &facade->property.shutdownWaitMax)) {
            AF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                         "Active Facade objects. Gave up waiting for them to finish");
            return 0;
        }
    }
}

namespace {

/* The wake-up stopped the generator thread before the dispatcher was shut
 * down, so a token bucket removed shortly before (or made due at once by
 * the shutdown) waits for a refill event that is never fired again, and the
 * dispatcher's delete would wait for it in vain and then leak. With the
 * thread ended, nothing fires those events any more: the dispatcher frees
 * such buckets now, and the generator, deleted after it, only returns the
 * events to its pool. */
void releaseBucketsOfStoppedGenerator(struct COMMENDActiveFacade *facade, struct VRAKWorker *worker)
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_delete";
    if (facade->head.jobDispatcher == nullptr || facade->activeGenerator == nullptr ||
        __atomic_load_n(&facade->activeGenerator->state, __ATOMIC_ACQUIRE) !=
            ORX_EVENT_ACTIVE_GENERATOR_STATE_STOPPED) {
        return;
    }
    if (!ORXEventJobDispatcher_releaseBucketsOfStoppedGenerator(facade->head.jobDispatcher, nullptr)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "job dispatcher token buckets");
    }
}

} // namespace

void COMMENDActiveFacade_delete(struct COMMENDActiveFacade *facade, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_delete";
    if (facade == nullptr) {
        return;
    }
    if (__atomic_load_n(&facade->state, __ATOMIC_ACQUIRE) != COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN ||
        __atomic_load_n(&facade->activeObjectCount, __ATOMIC_ACQUIRE) != 0) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    if (facade->ownsThreadFactory && facade->threadFactory != nullptr) {
        ORXOsapiThreadFactory_delete(facade->threadFactory);
    }
    if (facade->head.generator != nullptr) {
        MIGGenerator_delete(facade->head.generator, worker);
    }
    if (facade->head.interpreter != nullptr) {
        MIGInterpreter_delete(facade->head.interpreter, worker);
    }
    if (facade->head.receiver != nullptr) {
        ORXNetioReceiver_delete(facade->head.receiver, worker);
    }
    if (facade->head.sender != nullptr) {
        ORXNetioSender_delete(facade->head.sender, worker);
    }
    releaseBucketsOfStoppedGenerator(facade, worker);
    if (facade->head.jobDispatcher != nullptr && !ORXEventJobDispatcher_delete(facade->head.jobDispatcher)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "job dispatcher");
    }
    if (facade->activeGenerator != nullptr) {
        ORXEventActiveGenerator_delete(facade->activeGenerator);
    }
    if (facade->timer != nullptr) {
        ORXEventSmartTimer_delete(facade->timer);
    }
    if (facade->threadCursors != nullptr) {
        VRAKDatabase_destroyCursorPerWorker(facade->head.database, facade->threadCursors, worker);
    }
    if (facade->receiveCursors != nullptr) {
        VRAKDatabase_destroyCursorPerWorker(facade->head.database, facade->receiveCursors, worker);
    }
    if (facade->head.captureManager != nullptr) {
        ORXNetioCapManager_delete(facade->head.captureManager);
    }
    if (facade->head.wallClock != nullptr) {
        ORXSystemClock_delete(facade->head.wallClock);
    }
    memset(facade, 0, sizeof(*facade));
    ORXOsapiHeap_freeStructure(facade);
}

int32_t COMMENDActiveFacade_getProperty(const struct COMMENDActiveFacade *facade,
                                        struct COMMENDActiveFacadeProperty *propertyOut) ORX_NOEXCEPT
{
    if (facade == nullptr || propertyOut == nullptr) {
        AF_LOG(ORX_LOG_BIT_FATAL, nullptr, "COMMENDActiveFacade_getProperty", ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    *propertyOut = facade->property;
    return 1;
}

void COMMENDActiveFacade_incrementActiveObjectCount(struct COMMENDActiveFacade *facade) ORX_NOEXCEPT
{
    __atomic_add_fetch(&facade->activeObjectCount, 1, __ATOMIC_ACQ_REL);
}

void COMMENDActiveFacade_decrementActiveObjectCount(struct COMMENDActiveFacade *facade) ORX_NOEXCEPT
{
    const int32_t before = __atomic_fetch_sub(&facade->activeObjectCount, 1, __ATOMIC_ACQ_REL);
    if (before < 1) {
        AF_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDActiveFacade_decrementActiveObjectCount",
                     ORX_LOG_FAILURE_TEMPLATE, "%s", "Active Facade object count underflow");
    }
}

void COMMENDActiveFacade_setListeners(struct COMMENDActiveFacade *facade,
                                      struct ORXEventActiveGeneratorThreadListener *listenerOut) ORX_NOEXCEPT
{
    listenerOut->onThreadStopped = onGeneratorThreadStopped;
    listenerOut->onThreadStoppedParam = facade;
    listenerOut->onThreadStarted = onGeneratorThreadStarted;
    listenerOut->onThreadStartedParam = facade;
}

int32_t COMMENDActiveFacade_addEntryport(struct COMMENDFacade *facadeHead, struct VRAKWeakReference *entryportOut,
                                         const struct ORXNetioLocatorInfo *locatorInfo,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_addEntryport";
    COMMENDActiveFacade *f = activeOf(facadeHead);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, f->head.exclusiveArea)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
               worker != nullptr && worker->name != nullptr ? worker->name : "");
        return 0;
    }
    int32_t result = 0;
    if (__atomic_load_n(&f->state, __ATOMIC_ACQUIRE) != COMMEND_ACTIVE_FACADE_STATE_RUNNING) {
        AF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
    } else {
        const bool bound = (f->property.receiver.flags & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE) != 0;
        VRAKWeakReference newResource = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (ORXNetioReceiver_addEntryport(f->head.receiver, entryportOut, bound ? &newResource : nullptr, locatorInfo,
                                          worker)) {
            result = 1;
            if (!bound) {
                const int32_t n = ORXNetioReceiver_getRequiredThreadCount(f->head.receiver, worker);
                if (n < 0 || COMMENDActiveFacade_addReceiverThreadEA(f, nullptr, n, worker) < n) {
                    result = 0;
                }
            } else if (isSetReference(&newResource) &&
                       COMMENDActiveFacade_addReceiverThreadEA(f, &newResource, -1, worker) < 1) {
                result = 0;
            }
        }
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, f->head.exclusiveArea)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
               worker != nullptr && worker->name != nullptr ? worker->name : "");
    }
    return result;
}

int32_t COMMENDActiveFacade_removeEntryport(struct COMMENDFacade *facadeHead, const struct VRAKWeakReference *entryport,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    COMMENDActiveFacade *f = activeOf(facadeHead);
    const int32_t reason = ORXNetioReceiver_removeEntryport(f->head.receiver, entryport, worker);
    (void)wakeActiveDatabase(f->activeDatabase);
    return reason;
}

int32_t COMMENDActiveFacade_checkEntryports(struct COMMENDFacade *facadeHead, int32_t *hasResourceOut,
                                            const struct ORXNetioLocatorInfo *locatorInfo,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    COMMENDActiveFacade *f = activeOf(facadeHead);
    const int32_t result = ORXNetioReceiver_checkEntryports(f->head.receiver, hasResourceOut, locatorInfo, worker);
    (void)wakeActiveDatabase(f->activeDatabase);
    return result;
}

void COMMENDActiveFacade_removeDestination(struct COMMENDFacade *facadeHead,
                                           struct ORXNetioSenderDestinationGroup *group,
                                           const struct VRAKWeakReference *destination,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT
{
    COMMENDActiveFacade *f = activeOf(facadeHead);
    ORXNetioSender_removeDestination(f->head.sender, group, destination, worker);
    (void)wakeActiveDatabase(f->activeDatabase);
}

int32_t COMMENDActiveFacade_compareAgentGroup(const void *left, const void *right) ORX_NOEXCEPT
{
    if (left == nullptr || right == nullptr) {
        return left == right ? 0 : (left == nullptr ? -1 : 1);
    }
    const int m = memcmp(left, right, 8);
    return m < 0 ? -1 : (m > 0 ? 1 : 0);
}

} // extern "C"
