/* The distributed logger's singleton: creation and deletion, options,
 * finalization and disabling (DistLogger.h).
 *
 * Process-wide records: the singleton pointer and the life state (atomics,
 * written under the logger's lock), the stored options (under the lock) and
 * the middleware output device. The logger owns its entities, State, clock,
 * write thread (with the queue) and, without stored options, its own
 * options.
 *
 * Lifecycle: getInstanceI -> createInstance (entities, listener, write
 * thread, State, device) -> life 1 -> finalizeInstance: under the lock the
 * State goes NONOPERATIONAL, the write thread is told to stop and the
 * singleton is cleared (life 2); after the lock the thread is joined, the
 * last State written and the logger deleted; life 0. */
#include "dist_logger/logger/DistLogger.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "clock/Clock.h"
#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities.h"
#include "dist_logger/logger/DistLogger_impl.h"
#include "dist_logger/logger/MessageQueue.h"
#include "dist_logger/options/RunningLevel.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/String.h"
#include "zephc/DdsConfigLogger.h"
#include "zephc/Zephc.h"

namespace zeph::dist_logger::detail {
namespace {

constexpr const char *GET_INSTANCE = "ORX_DistLogger_getInstance";
constexpr const char *LOGGER_CREATE = "ORX_DL_DistLogger_createInstance";
constexpr const char *LOGGER_FINALIZE = "ORX_DL_DistLogger_finalizeInstance";
// The life state runs 0, 1, 2 and back to 0. getInstanceI builds a logger in state 0, hands out
// the existing one in state 1 and refuses in state 2.
constexpr int32_t LIFE_NONE = 0;
constexpr int32_t LIFE_RUNNING = 1;
constexpr int32_t LIFE_FINALIZING = 2;
constexpr int32_t MIDDLEWARE_CATEGORIES = 8;

// getInstanceI reads this pointer without the lock once the life state is 1, so the pointer has to
// be stored before that state is published.
std::atomic<ORX_DL_DistLogger *> g_singleton{nullptr};
std::atomic<int32_t> g_lifeState{LIFE_NONE};
// Owned by the process, not by a logger. A logger built while this is set borrows the pointer, and
// deleteInstance tells borrowed from owned options by comparing with it.
ORX_DL_Options *g_storedOptions = nullptr; /* under the lock */
// One static device serves every logger. It carries no logger pointer, so the write callback looks
// up the singleton on each line.
ZEPH_Config_LoggerDevice g_device = {nullptr, ORX_DL_DistLogger_loggerDeviceWrite, nullptr};

// This acquire load pairs with the release store below: a thread that sees LIFE_RUNNING also sees
// the singleton pointer stored before it.
int32_t lifeState() { return g_lifeState.load(std::memory_order_acquire); }
void setLifeState(int32_t s) { g_lifeState.store(s, std::memory_order_release); }

/* ---- Silencing the middleware while the logger is built ---- */

struct SavedVerbosity {
    // One verbosity per middleware category, indexed by category number. A negative entry is not
    // written back when the mask is lifted.
    int32_t values[MIDDLEWARE_CATEGORIES];
};

// Saves each category's verbosity, then silences the middleware. On failure nothing has been
// changed, and createUnderLock gives up before building anything.
bool maskSystemVerbosity(SavedVerbosity *saved)
{
    static const char *const METHOD_NAME = "ORX_DL_DistLogger_maskSystemVerbosity";
    /* zephc's profiles are built in: there is nothing to load. */
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    if (l == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to get ORX Logger");
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "Unable to mask system verbosity");
        return false;
    }
    // The values must be read before the silencing call, or the later restore would put the silent
    // level back.
    for (int32_t c = 0; c < MIDDLEWARE_CATEGORIES; ++c) {
        saved->values[c] = ZEPH_Config_Logger_get_verbosity_by_category(l, c);
    }
    (void)ZEPH_Config_Logger_set_verbosity(l, ZEPH_CONFIG_LOG_VERBOSITY_SILENT);
    return true;
}

// Restores category by category, because the categories may have had different levels before the
// single silencing call.
bool unmaskSystemVerbosity(const SavedVerbosity &saved)
{
    ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
    if (l == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, "ORX_DL_DistLogger_unmaskSystemVerbosity", "Unable to get ORX Logger");
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "Unable to unmask system verbosity");
        return false;
    }
    for (int32_t c = 0; c < MIDDLEWARE_CATEGORIES; ++c) {
        if (saved.values[c] >= 0) (void)ZEPH_Config_Logger_set_verbosity_by_category(l, c, saved.values[c]);
    }
    return true;
}

/* ---- Creation steps ---- */

bool optionsStep(ORX_DL_DistLogger *logger)
{
    // Stored options are used in place, without a copy. Defaults are made just when none are
    // stored, and then they belong to this logger.
    if (g_storedOptions != nullptr) {
        logger->options = g_storedOptions;
        return true;
    }
    printLevel(ORX_DL_LEVEL_INFO, LOGGER_CREATE, "Creating Distributed Logger with default options");
    logger->options = ORX_DL_Options_createDefault();
    if (logger->options != nullptr) return true;
    printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to create default options");
    return false;
}

// Needs the options, so it runs after optionsStep. The State starts as INITIALIZING and turns
// OPERATIONAL in createInstance once the entities and the write thread exist.
bool stateStep(ORX_DL_DistLogger *logger)
{
    logger->state = ORX_DL_ADMIN_StateTypeSupport_create_data();
    if (logger->state == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to initialize ORX_DL_ADMIN_State");
        return false;
    }
    logger->state->state = ORX_DL_STATE_INITIALIZING;
    const char *kind = logger->options->applicationKind;
    if (kind != nullptr) {
        // A kind exactly as long as the bound passes; one character more makes the whole creation
        // fail instead of being cut short.
        if (strlen(kind) > ORX_DL_ADMIN_STATE_APPLICATION_KIND_BOUND) {
            printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to copy applicationKind");
            return false;
        }
        (void)ORXOsapiUtility_strcpy(logger->state->applicationKind, ORX_DL_ADMIN_STATE_APPLICATION_KIND_BOUND, kind);
    }
    logger->state->filterLevel = logger->options->filterLevel;
    (void)DDS_Cookie_t_initialize(&logger->stateCookie);
    logger->stateInstanceHandle = DDS_HANDLE_NIL;
    return true;
}

// The listener is installed for remote administration alone, the case in which the command reader
// exists. It receives the logger itself as its data, so deleteInstance has to remove it before the
// logger is freed.
bool entitiesStep(ORX_DL_DistLogger *logger, DDS_DomainParticipantFactory *factory)
{
    logger->entities = ORX_DL_DDSEntities_create(logger, factory);
    if (logger->entities == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to create DDSEntities");
        return false;
    }
    if (logger->options->remoteAdministrationEnabled != 0) {
        ORX_DL_DDSEntities_setCommandListener(logger->entities,
                                              ORX_DL_DistLogger_CommandRequestListener_on_data_available, logger);
    }
    return true;
}

// Must follow entitiesStep, since the thread is given the log-message writer that step created.
bool writeThreadStep(ORX_DL_DistLogger *logger)
{
    logger->writeThread = LogMessageWriteThread_create(logger->entities->logMessageWriter, logger->options);
    if (logger->writeThread == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to create LogMessage Thread");
        return false;
    }
    // An alias for the thread's own queue, kept for logUnderLock. deleteInstance clears it
    // together with the thread and does not free it separately.
    logger->messageQueue = logger->writeThread->queue;
    LogMessageWriteThread_setRoundHook(logger->writeThread, pollStateMatch, logger);
    return true;
}

// Copies into the State what is known only after the entities exist: the ids and the participant's
// domain.
void fillState(ORX_DL_DistLogger *logger)
{
    storeFilterLevel(logger, logger->options->filterLevel);
    {
        // When creation comes through getInstanceI the same thread already holds the logger's
        // lock, so this scope nests and the lock has to stay re-entrant. The scope ends before the
        // two refresh calls below.
        LoggerLockScope hold;
        ORX_DL_ADMIN_State *s = logger->state;
        s->hostAndAppId = {logger->entities->hostId, logger->entities->appId};
        s->administrationDomainId = DDS_DomainParticipant_participant(logger->entities->participant)->domainId();
        s->filterLevel = logger->options->filterLevel;
    }
    refreshPrintFormatState(logger);
    refreshVerbosityState(logger);
}

bool deviceStep(ORX_DL_DistLogger *logger)
{
    if (logger->options->logInfrastructureMessages == 0) return true;
    // Set before the hook-up and cleared again if that fails, because deleteInstance takes a
    // non-null value to mean that the device is installed and has to be unhooked.
    logger->loggerDevice = &g_device;
    if (ZEPH_Config_Logger_set_output_device(ZEPH_Config_Logger_get_instance(), &g_device) != 0) return true;
    logger->loggerDevice = nullptr;
    printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to hook up ORX Logger");
    return false;
}

/* Stops the write thread: told under the lock, joined after it (never
 * while the lock is held, since the thread's own lines may take it). */
void stopWriteThread(ORX_DL_DistLogger *logger, bool join)
{
    // Null when creation failed before the write thread step. For a finished logger this function
    // runs several times: finalizeInstance calls it twice and deleteInstance once more, so stop
    // and join have to accept repeated calls.
    if (logger->writeThread == nullptr) return;
    // The hook's data is the logger, so it is taken out before the thread is told to stop.
    LogMessageWriteThread_setRoundHook(logger->writeThread, nullptr, nullptr);
    LogMessageWriteThread_stop(logger->writeThread);
    if (join) LogMessageWriteThread_join(logger->writeThread);
}

// A State that can't be written costs a warning and nothing more; the callers carry on with
// startup or shutdown.
void writeStateOrWarn(ORX_DL_DistLogger *logger, const char *operation)
{
    if (ORX_DL_DistLogger_writeState(logger) == 0) {
        printLevel(ORX_DL_LEVEL_WARNING, operation, "Unable to Write State");
    }
}

/* The XML save's view of the running logger's level. Under the lock, which
 * the finalizer holds while it clears the singleton, so the logger read
 * here is not being deleted. */
bool runningFilterLevel(int32_t *level)
{
    LoggerLockScope hold;
    ORX_DL_DistLogger *logger = g_singleton.load(std::memory_order_acquire);
    // The life state is tested after the lock is taken, so a finalizer can't clear the singleton
    // between this test and the read of the level. On false, *level is left untouched.
    if (!hold.held() || lifeState() != LIFE_RUNNING || logger == nullptr) return false;
    *level = filterLevelOf(logger);
    return true;
}

/* The creation of getInstanceI, under the lock. */
ORX_DL_DistLogger *createUnderLock(DDS_DomainParticipantFactory *factory)
{
    // Creation runs between mask and unmask, so the middleware's own lines stay quiet while the
    // entities are built. The logger's lines go through printLevel.
    SavedVerbosity saved;
    if (!maskSystemVerbosity(&saved)) return nullptr;
    ORX_DL_DistLogger *logger = ORX_DL_DistLogger_createInstance(factory);
    g_singleton.store(logger, std::memory_order_release);
    if (!unmaskSystemVerbosity(saved)) return logger;
    // The singleton was stored as null and the life state is still 0, so a later getInstance call
    // tries the creation again.
    if (logger == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "Unable to create DistLogger singleton!");
        return nullptr;
    }
    // fillState made this refresh while the middleware was silenced. It is repeated now that the
    // verbosities are restored, and the State is written again to publish the result.
    refreshVerbosityState(logger);
    writeStateOrWarn(logger, GET_INSTANCE);
    // Set after the singleton is stored and its State completed: from here on getInstanceI returns
    // the pointer without taking the lock.
    setLifeState(LIFE_RUNNING);
    setRunningFilterLevelSource(runningFilterLevel);
    return logger;
}

} // namespace
} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

ORX_DL_DistLogger *ORX_DL_DistLogger_getInstance(void) noexcept
{
    return ORX_DL_DistLogger_getInstanceI(DDS_DomainParticipantFactory_get_instance());
}

// Tests the life state twice, first without the lock for the common case of a running logger, then
// again under it before creating.
ORX_DL_DistLogger *ORX_DL_DistLogger_getInstanceI(DDS_DomainParticipantFactory *factory) noexcept
{
    if (lifeState() == LIFE_RUNNING) return g_singleton.load(std::memory_order_acquire);
    static const char *const FINALIZING = "Unable to create DistLogger singleton while it is beingfinalized";
    if (lifeState() == LIFE_FINALIZING) {
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "%s", FINALIZING);
        return nullptr;
    }
    if (lockLogger() != 1) {
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "Unable to lock when creating DistLogger singleton!");
        // Without the lock nothing is created; the caller gets whatever singleton exists, which
        // may be null.
        return g_singleton.load(std::memory_order_acquire);
    }
    ORX_DL_DistLogger *result = nullptr;
    // The state may have changed while this thread waited. If two threads both saw 0, the first
    // creates the logger and the second finds 1 here and returns the same one.
    if (lifeState() == LIFE_FINALIZING) {
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "%s", FINALIZING);
    } else if (lifeState() == LIFE_RUNNING) {
        result = g_singleton.load(std::memory_order_acquire);
    } else {
        result = createUnderLock(factory);
    }
    if (unlockLogger() != 1) {
        printLevel(ORX_DL_LEVEL_ERROR, GET_INSTANCE, "Unable to unlock when creating DistLogger singleton!");
    }
    return result;
}

// Runs the creation steps in order and stops at the first failure. It does not store the singleton
// itself; createUnderLock does that with the result.
ORX_DL_DistLogger *ORX_DL_DistLogger_createInstance(DDS_DomainParticipantFactory *factory) noexcept
{
    ORX_DL_DistLogger *existing = g_singleton.load(std::memory_order_acquire);
    if (existing != nullptr) return existing;
    ORX_DL_DistLogger *logger = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&logger, ORX_DL_DistLogger)) {
        printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to allocate memory for DistLogger Instance");
        return nullptr;
    }
    bool ok = optionsStep(logger);
    if (ok) {
        logger->clock = ORXSystemClock_new();
        ok = logger->clock != nullptr;
        if (!ok) printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to create clock");
    }
    // The order matters: the State and the entities read the options, and the write thread needs
    // the entities' writer. The && chain skips the steps after a failure.
    ok = ok && stateStep(logger) && entitiesStep(logger, factory) && writeThreadStep(logger);
    if (ok) {
        fillState(logger);
        setStateKind(logger, ORX_DL_STATE_OPERATIONAL);
        // A failed first write is printed but does not fail the creation, unlike a failed device
        // hook-up just below.
        if (ORX_DL_DistLogger_writeState(logger) == 0)
            printLevel(ORX_DL_LEVEL_ERROR, LOGGER_CREATE, "Unable to write State");
        ok = deviceStep(logger);
    }
    // deleteInstance also takes down a half-built logger, relying on the fields of steps not
    // reached being null.
    if (!ok) {
        ORX_DL_DistLogger_deleteInstance(logger);
        return nullptr;
    }
    return logger;
}

// Tears down in reverse order of dependence: the device that feeds lines in, the write thread, the
// entities it writes through, then the data the logger owns.
void ORX_DL_DistLogger_deleteInstance(ORX_DL_DistLogger *self) noexcept
{
    if (self == nullptr) return;
    if (self->loggerDevice != nullptr) {
        (void)ZEPH_Config_Logger_set_output_device(ZEPH_Config_Logger_get_instance(), nullptr);
        self->loggerDevice = nullptr;
    }
    // The thread has to be joined before the entities go, because it publishes through their
    // log-message writer.
    stopWriteThread(self, true);
    LogMessageWriteThread_delete(self->writeThread);
    self->writeThread = nullptr;
    self->messageQueue = nullptr;
    if (self->entities != nullptr) ORX_DL_DDSEntities_setCommandListener(self->entities, nullptr, nullptr);
    ORX_DL_DDSEntities_delete(self->entities);
    if (self->clock != nullptr) ORXSystemClock_delete(self->clock);
    // Stored options outlive the logger here; finalizeInstance frees them after this function has
    // returned.
    if (self->options != nullptr && self->options != g_storedOptions) (void)ORX_DL_Options_delete(self->options);
    if (self->state != nullptr) {
        (void)ORX_DL_ADMIN_StateTypeSupport_delete_data(self->state);
        DDS_Cookie_t_finalize(&self->stateCookie);
    }
    ORXOsapiHeap_freeStructure(self);
}

int32_t ORX_DL_DistLogger_isDistLoggerRunning(void) noexcept { return lifeState() == LIFE_RUNNING ? 1 : 0; }

// Stores a copy for the next logger, so the caller keeps its own record. Null drops the stored
// options, and the next logger is built with defaults. Returns 1 on success and 0 on failure or
// while a logger is running.
int32_t ORX_DL_DistLogger_setOptions(const ORX_DL_Options *options) noexcept
{
    static const char *const METHOD_NAME = "ORX_DL_DistLogger_setOptions";
    LoggerLockScope hold;
    if (!hold.held()) {
        printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to lock when setting options");
        return 0;
    }
    if (lifeState() == LIFE_RUNNING) {
        printLevel(ORX_DL_LEVEL_WARNING, METHOD_NAME, "Distributed logger instance already created ");
        return 0;
    }
    // The copy is completed before the old options are released, so a failed duplication leaves
    // the previous ones in force.
    ORX_DL_Options *copy = nullptr;
    if (options != nullptr) {
        copy = ORX_DL_Options_createDefault();
        if (copy == nullptr || ORX_DL_Options_copy(copy, options) == 0) {
            if (copy != nullptr) (void)ORX_DL_Options_delete(copy);
            printLevel(ORX_DL_LEVEL_ERROR, METHOD_NAME, "Unable to duplicate options data");
            return 0;
        }
    }
    if (g_storedOptions != nullptr) (void)ORX_DL_Options_delete(g_storedOptions);
    g_storedOptions = copy;
    return 1;
}

// Returns the stored record itself, not a copy: the caller must not free it, and it is gone after
// the next successful setOptions or finalizeInstance. Null when none are stored, even if a logger
// runs on defaults.
ORX_DL_Options *ORX_DL_DistLogger_getOptions(void) noexcept
{
    LoggerLockScope hold;
    return g_storedOptions;
}

// Takes the lock twice, with the join and the deletion in between. Without a logger it still
// discards the stored options and returns OK, so options must be set again before the next
// creation.
DDS_ReturnCode_t ORX_DL_DistLogger_finalizeInstance(void) noexcept
{
    if (lockLogger() != 1) {
        printLevel(ORX_DL_LEVEL_ERROR, LOGGER_FINALIZE, "Unable to lock when finalizing DistLogger singleton!");
        return DDS_RETCODE_ERROR;
    }
    ORX_DL_DistLogger *logger = nullptr;
    if (lifeState() != LIFE_NONE && g_singleton.load(std::memory_order_acquire) != nullptr) {
        // Clearing the pointer under the lock makes logCall refuse threads that still hold this
        // logger.
        logger = g_singleton.exchange(nullptr, std::memory_order_acq_rel);
        if (logger->entities != nullptr) {
            setStateKind(logger, ORX_DL_STATE_NONOPERATIONAL);
            stopWriteThread(logger, false);
        }
        // Makes getInstanceI refuse during the teardown instead of building a second logger beside
        // the one being deleted.
        setLifeState(LIFE_FINALIZING);
    }
    (void)unlockLogger();
    if (logger != nullptr) {
        stopWriteThread(logger, true);
        // Written after the join and before the deletion, while the State writer still exists.
        if (logger->entities != nullptr) writeStateOrWarn(logger, "ORX_DL_DistLogger_disable");
        ORX_DL_DistLogger_deleteInstance(logger);
    }
    // If this lock fails, the life state stays at 2 and getInstanceI keeps refusing until a later
    // finalizeInstance gets through.
    if (lockLogger() != 1) {
        printLevel(ORX_DL_LEVEL_ERROR, LOGGER_FINALIZE, "Unable to lock when finalizing DistLogger singleton!");
        return DDS_RETCODE_ERROR;
    }
    // Must come after deleteInstance, which compares the logger's options with this pointer.
    // Cleared earlier, borrowed options would look like the logger's own and be freed twice.
    if (g_storedOptions != nullptr) (void)ORX_DL_Options_delete(g_storedOptions);
    g_storedOptions = nullptr;
    setLifeState(LIFE_NONE);
    (void)unlockLogger();
    return DDS_RETCODE_OK;
}

// Stops publishing but keeps the logger: it remains the singleton, the life state stays 1, and
// finalizeInstance is still needed to free it. With the State NONOPERATIONAL, log calls may still
// echo but push nothing.
void ORX_DL_DistLogger_disable(void) noexcept
{
    ORX_DL_DistLogger *logger = g_singleton.load(std::memory_order_acquire);
    if (logger == nullptr) return;
    setStateKind(logger, ORX_DL_STATE_NONOPERATIONAL);
    stopWriteThread(logger, true);
    writeStateOrWarn(logger, "ORX_DL_DistLogger_disable");
}

} // extern "C"

/* ---- The log path ---- */

namespace zeph::dist_logger::detail {
namespace {

constexpr const char *LOG_PATH = "ORX_DL_DistLogger_logMessageWithParams";
constexpr const char *STAMPED_LOG = "ORX_DL_DistLogger_logMessageWithLevelCategory";

/* The DDS time of an NTP time, with the rounding of the wire's units. */
DDS_Time_t timeOf(const ORXNtpTime &t)
{
    const uint64_t f = t.frac;
    // Scales the 1/2^32 second fraction to nanoseconds: 2305843009 is 2^61 / 10^9 without its
    // decimals. A 32-bit fraction shifted by 29 bits stays below 2^61, so the product fits.
    uint64_t ns = (f << 29) / 2305843009u;
    // Rounds up. Half a second, 0x80000000, divides to 500000000 with a remainder and becomes
    // 500000001. The excluded values are the two 32-bit fractions that divide exactly.
    if (f != 0 && f != 2305843009u) ns += 1;
    DDS_Time_t out = {t.sec, (uint32_t)ns};
    // Rounding up can reach a full second: 0xFFFFFFFF gives 999999999 + 1, which becomes 0 ns and
    // one more second. At 4294967295 seconds the carry is skipped.
    if (out.nanosec >= 1000000000u && out.sec < 4294967295LL) {
        out.nanosec -= 1000000000u;
        out.sec += 1;
    }
    return out;
}

// Reports the first failing check. It compares self with null but never dereferences it, so
// logCall may pass a logger that is already deleted. Empty strings are accepted.
bool paramsAccepted(ORX_DL_DistLogger *self, const ORX_DL_DistLogger_MessageParams *p)
{
    const char *refusal = nullptr;
    if (self == nullptr) {
        refusal = "self is NULL";
    } else if (p == nullptr) {
        refusal = "Message params is NULL";
    } else if (p->message == nullptr) {
        refusal = "Message to be logged is NULL";
    } else if (p->category == nullptr) {
        refusal = "Message category is NULL";
    } else if (p->timestamp.sec < 0) {
        refusal = "Invalid message timestamp";
    }
    if (refusal != nullptr) printLevel(ORX_DL_LEVEL_ERROR, LOG_PATH, "%s", refusal);
    return refusal == nullptr;
}

/* Under the lock: echo, then the push when the State is OPERATIONAL and
 * the level passes. */
void logUnderLock(ORX_DL_DistLogger *self, const ORX_DL_DistLogger_MessageParams *p)
{
    // The echo comes before the State and level tests, so a message that is filtered out is still
    // printed.
    if (self->options->echoToStdout == 1 && p->message[0] != '\0') {
        (void)ORX_DL_DistLogger_printMessage(p->message, "", p->level);
    }
    // Smaller numbers are more severe: a level equal to the filter level passes and a greater one
    // is dropped.
    if (self->state->state != ORX_DL_STATE_OPERATIONAL || p->level > filterLevelOf(self)) return;
    ORX_DL_QueuedMessage m{};
    m.sample.hostAndAppId = {self->entities->hostId, self->entities->appId};
    m.sample.level = p->level;
    // The cast only fits the sample's field type. The strings remain the caller's, so whatever is
    // kept after the log call returns needs its own copy.
    m.sample.category = const_cast<char *>(p->category);
    m.sample.message = const_cast<char *>(p->message);
    m.timestamp = p->timestamp;
    (void)ORX_DL_MessageQueue_push(self->messageQueue, &m);
}

/* Stamps *stamp with the logger's clock; false (printed) when the clock
 * fails. */
bool stampNow(ORX_DL_DistLogger *self, DDS_Time_t *stamp)
{
    ORXNtpTime now = {0, 0};
    if (self->clock == nullptr || ORXClock_getTime(self->clock, &now) == 0) {
        printLevel(ORX_DL_LEVEL_ERROR, STAMPED_LOG, "Unable to get current Time from internal clock");
        return false;
    }
    *stamp = timeOf(now);
    return true;
}

/* The log path of both entries. With stampIt, the message's timestamp is
 * read from the logger's clock under the lock, once self is known to be
 * the running singleton: a caller may hold a logger that a finalizer is
 * deleting (the finalizer clears the singleton under the lock first). */
void logCall(ORX_DL_DistLogger *self, const ORX_DL_DistLogger_MessageParams *params, bool stampIt)
{
    const uint64_t caller = ORXOsapiThread_getCurrentThreadID();
    if (caller == 0) {
        printLevel(ORX_DL_LEVEL_WARNING, LOG_PATH, "Unable to get current thread Id, message missed");
        return;
    }
    /* The write thread's own lines (raised while it publishes) are dropped
     * before the lock: it must never wait for a lock that a finalizer
     * holding it may keep while it stops the thread. */
    if (caller == LogMessageWriteThread_runningThreadId()) return;
    if (lockLogger() != 1) {
        printLevel(ORX_DL_LEVEL_ERROR, LOG_PATH, "Unable to lock: It is not safe to log message");
        return;
    }
    // A self that is not the current singleton is dropped without a line. Only past this test may
    // self be dereferenced.
    if (paramsAccepted(self, params) && self == g_singleton.load(std::memory_order_acquire) &&
        lifeState() != LIFE_FINALIZING) {
        // The stamp goes into a local copy, since the caller's parameters are const.
        ORX_DL_DistLogger_MessageParams stamped = *params;
        if (!stampIt || stampNow(self, &stamped.timestamp)) logUnderLock(self, &stamped);
    }
    if (unlockLogger() != 1) printLevel(ORX_DL_LEVEL_ERROR, LOG_PATH, "Unable to unlock when logging message.");
}

} // namespace
} // namespace zeph::dist_logger::detail

extern "C" {

void ORX_DL_DistLogger_logMessageWithParams(ORX_DL_DistLogger *self,
                                            const ORX_DL_DistLogger_MessageParams *params) noexcept
{
    logCall(self, params, false);
}

// A null self is reported here under this function's name; the other checks happen in the shared
// path. The zero timestamp passes the check for negative seconds and is then replaced.
void ORX_DL_DistLogger_logMessageWithLevelCategory(ORX_DL_DistLogger *self, int32_t level, const char *message,
                                                   const char *category) noexcept
{
    if (self == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, STAMPED_LOG, "self is NULL");
        return;
    }
    /* Stamped under the lock (logCall). */
    const ORX_DL_DistLogger_MessageParams params = {level, message, category, {0, 0}};
    logCall(self, &params, true);
}

void ORX_DL_DistLogger_log(ORX_DL_DistLogger *self, int32_t level, const char *message) noexcept
{
    // The category is an empty string because a null one would be refused.
    ORX_DL_DistLogger_logMessageWithLevelCategory(self, level, message, "");
}

// Generates one function per level, each logging with an empty category.
#define ORX_DL_LEVEL_OPERATION(NAME, LEVEL)                                                                            \
    void ORX_DL_DistLogger_##NAME(ORX_DL_DistLogger *self, const char *message) noexcept                               \
    {                                                                                                                  \
        ORX_DL_DistLogger_logMessageWithLevelCategory(self, LEVEL, message, "");                                       \
    }
ORX_DL_LEVEL_OPERATION(fatal, ORX_DL_LEVEL_FATAL)
ORX_DL_LEVEL_OPERATION(severe, ORX_DL_LEVEL_SEVERE)
ORX_DL_LEVEL_OPERATION(error, ORX_DL_LEVEL_ERROR)
ORX_DL_LEVEL_OPERATION(warning, ORX_DL_LEVEL_WARNING)
ORX_DL_LEVEL_OPERATION(notice, ORX_DL_LEVEL_NOTICE)
ORX_DL_LEVEL_OPERATION(info, ORX_DL_LEVEL_INFO)
ORX_DL_LEVEL_OPERATION(debug, ORX_DL_LEVEL_DEBUG)
ORX_DL_LEVEL_OPERATION(trace, ORX_DL_LEVEL_TRACE)
#undef ORX_DL_LEVEL_OPERATION

void ORX_DL_DistLogger_loggerDeviceWrite(ZEPH_Config_LoggerDevice *, const ZEPH_Config_LogMessage *message) noexcept
{
    if (message == nullptr || message->text == nullptr) return;
    // Before the logger runs, and while it is finalized, middleware lines go to stdout instead of
    // the log topic.
    if (lifeState() == LIFE_RUNNING) {
        /* By the line's level bit (fatal 0x01 ... debug 0x20). */
        static const int32_t LEVELS[] = {ORX_DL_LEVEL_FATAL,  ORX_DL_LEVEL_ERROR, ORX_DL_LEVEL_WARNING,
                                         ORX_DL_LEVEL_NOTICE, ORX_DL_LEVEL_INFO,  ORX_DL_LEVEL_DEBUG};
        const uint32_t bit = message->level;
        // Just a single bit up to 0x20 is mapped, which keeps the index within the six entries.
        // 0x04 has two trailing zeros and gives WARNING; 0, 0x03 and 0x40 fall back to INFO.
        const int32_t level =
            bit != 0 && (bit & (bit - 1)) == 0 && bit <= 0x20u ? LEVELS[__builtin_ctz(bit)] : ORX_DL_LEVEL_INFO;
        ORX_DL_DistLogger_logMessageWithLevelCategory(g_singleton.load(std::memory_order_acquire), level, message->text,
                                                      ORX_DL_MIDDLEWARE_CATEGORY);
        return;
    }
    const size_t n = strlen(message->text);
    // Also guards the index n - 1 below.
    if (n == 0) return;
    // Adds a newline only when the text lacks one. The text is an argument, not the format, so
    // percent signs in it print as they are.
    printf(message->text[n - 1] == '\n' ? "%s" : "%s\n", message->text);
    (void)fflush(stdout);
}

int32_t ORX_DL_Utility_sleep(int32_t milliseconds) noexcept
{
    // Splits the time into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns. The
    // product is at most 999000000, which fits in 32 bits.
    const DDS_Duration_t d = {milliseconds / 1000, (uint32_t)((milliseconds % 1000) * 1000000)};
    return ZEPH_Utility_sleep(&d);
}

} // extern "C"
