/* Threads over pthreads.
 *
 * Records and ownership:
 * - ORXOsapiThread: belongs to its creator; the thread only writes its id
 *   into it, during the start hand-shake, so deleting the record later does
 *   not touch the running thread. Threads are detached.
 * - ORXOsapiThreadChild: the start record. Lifecycle:
 *     creator: build record (start and started semaphores taken)
 *              pthread_create -> store handle -> give start -> take started
 *              -> free record
 *     thread:  take start -> store id, name, priority, copy parameters
 *              -> give started -> contexts -> user function
 *   The start semaphore orders the creator's store of the handle before
 *   anything the thread does; the started semaphore keeps the record (and
 *   the thread record the creator may delete at once) alive until the
 *   thread no longer needs them.
 * - ORXOsapiJoinableThread: its own thread record; the thread is joinable and
 *   gives the exit semaphore when its function has returned; stopAndDelete
 *   takes it (with a time-out), joins and frees. A failed stop leaves all as
 *   it was.
 * Hooks and switches are set while the process initialises, before threads
 * are started.
 */
#include "osapi/thread/Thread.h"

#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/concurrency/Semaphore_impl.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Math.h"
#include "osapi/utility/Stdio.h"

// The handle is stored as a 64-bit integer and cast back for pthread_join, so no bit of it may be
// lost.
static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "a pthread_t fits the handle field");
// Keeps the address of a joinable record equal to that of the thread record inside it.
static_assert(offsetof(struct ORXOsapiJoinableThread, thread) == 0,
              "a joinable thread record starts with its thread record");

extern "C" {

// The last number is the nice value that was asked for, not the native priority: setPriority
// passes the result of niceFromNative.
const struct ORXLogMessage ORX_OSAPI_THREAD_SET_PRIORITY_FAILURE_sXsd[1] = {
    {0x2026001u, "OS %s() failure, error %#X: %s, thread priority %d\n"}};
// startThread logs this for whichever pthread call failed, with that call's name first, so the
// stack size shown need not be the cause.
const struct ORXLogMessage ORX_OSAPI_THREAD_SET_STACK_SIZE_FAILURE_sXsd[1] = {
    {0x2026002u, "OS %s() failure, error %#X: %s, thread stack size %ld\n"}};
const struct ORXLogMessage ORX_OSAPI_THREAD_JOIN_TIMEOUT_EXPIRED_u[1] = {
    {0x2026009u, "Join timeout (%u millisec) for thread expired\n"}};

// Optional hooks, used by joinable threads only; a null one is skipped. A worker made by the first
// is handed to the third on the new thread and to the second after the join.
ORXOsapiThreadCreateWorkerMethod ORXOsapiThread_createWorker = nullptr;
ORXOsapiThreadDestroyWorkerMethod ORXOsapiThread_destroyWorker = nullptr;
ORXOsapiThreadAssociateWorkerMethod ORXOsapiThread_associateWorker = nullptr;

} // extern "C"

using namespace zeph::osapi::detail;

namespace {

constexpr uint32_t kSubmodule = ORX_OSAPI_SUBMODULE_MASK_THREAD;

/* Read by every starting thread, set by initialisation code; it guards no
 * other data, so relaxed ordering is enough. */
std::atomic<int32_t> g_createContextOnSpawned{1};

// THREAD_LOG fills a message template directly. THREAD_PARAM_LOG expects a printf format as the
// first of its variable arguments.
#define THREAD_LOG(LEVEL, METHOD, TMPL, ...)                                                                           \
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), kSubmodule, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)
#define THREAD_PARAM_LOG(LEVEL, METHOD, TMPL, ...)                                                                     \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), kSubmodule, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

/* ---- Priorities ----------------------------------------------------------
 * The native scale (-3..3, with -15 and 15 as synonyms of the ends) maps
 * onto the nice value of the thread (Linux keeps one per thread). Raising a
 * thread above the default needs CAP_SYS_NICE or RLIMIT_NICE; without them
 * the request is logged and the thread runs at its inherited priority. */

bool niceFromNative(int32_t native, int *nice) noexcept
{
    // Zero has no case and ends in the default, which returns false and leaves *nice alone;
    // setPriority deals with the normal priority before it calls this.
    switch (native) {
    case -15:
    case -3: *nice = 19; return true;
    case -2: *nice = 10; return true;
    case -1: *nice = 5; return true;
    case 1: *nice = -5; return true;
    case 2: *nice = -10; return true;
    case 3:
    case 15: *nice = -20; return true;
    default: return false;
    }
}

// Turns a nice value into the band it falls in, also for values niceFromNative does not produce.
// Its own values map back to the level they came from: 5 gives below normal and -5 above normal.
// Values in between take the weaker band, so 7 is still below normal, -4 normal and -19 highest.
int32_t nativeFromNice(int nice) noexcept
{
    if (nice >= 19) {
        return ORX_OSAPI_THREAD_PRIORITY_IDLE;
    }
    if (nice >= 10) {
        return ORX_OSAPI_THREAD_PRIORITY_LOWEST;
    }
    if (nice >= 5) {
        return ORX_OSAPI_THREAD_PRIORITY_BELOW_NORMAL;
    }
    if (nice > -5) {
        return ORX_OSAPI_THREAD_PRIORITY_NORMAL;
    }
    if (nice > -10) {
        return ORX_OSAPI_THREAD_PRIORITY_ABOVE_NORMAL;
    }
    if (nice > -20) {
        return ORX_OSAPI_THREAD_PRIORITY_HIGHEST;
    }
    return ORX_OSAPI_THREAD_PRIORITY_TIME_CRITICAL;
}

/* On the new thread, before its function runs. Never fails the start. */
void setPriority(int32_t native) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThreadChild_setPriority";
    // Normal means that the nice value inherited from the creating thread stays; it is not reset
    // to 0.
    if (native == ORX_OSAPI_THREAD_PRIORITY_NORMAL) {
        return;
    }
    int nice = 0;
    if (!niceFromNative(native, &nice)) {
        THREAD_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    // On Linux PRIO_PROCESS with a thread id changes that one thread, so the rest of the process
    // keeps its priority.
    if (setpriority(PRIO_PROCESS, (id_t)currentThreadId(), nice) != 0) {
        // Saved at once, because the calls that follow could overwrite errno.
        int code = errno;
        char text[128];
        /* Not being allowed to raise a priority is the normal case for an
         * unprivileged process: a warning, not an error. */
        uint32_t level = (code == EPERM || code == EACCES) ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR;
        THREAD_LOG(level, METHOD_NAME, ORX_OSAPI_THREAD_SET_PRIORITY_FAILURE_sXsd, "setpriority", (unsigned)code,
                   osErrorText(code, text, sizeof(text)), nice);
    }
}

/* ---- Start -------------------------------------------------------------- */

void deleteChild(struct ORXOsapiThreadChild *child) noexcept
{
    // Frees the start record with its semaphores and name, but not the thread record it points to,
    // which belongs to the creator. It may run only when no thread was created or after the new
    // thread has given the started semaphore.
    if (child == nullptr) {
        return;
    }
    ORXOsapiSemaphore_delete(child->startSemaphore);
    ORXOsapiSemaphore_delete(child->startedSemaphore);
    if (child->name != nullptr) {
        ORXOsapiHeap_freeString(child->name);
    }
    ORXOsapiHeap_freeStructure(child);
}

// Builds everything the new thread will need before that thread exists, so running out of memory
// is found while there is still nothing to undo but the record. The user parameter is passed on as
// a bare pointer and must stay valid for the new thread.
struct ORXOsapiThreadChild *newChild(const char *name, int32_t priority, int32_t options,
                                     ORXOsapiThreadOnSpawnedMethod userFunction, void *userParam,
                                     struct ORXOsapiThread *thread) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThreadChild_new";
    struct ORXOsapiThreadChild *child = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&child, struct ORXOsapiThreadChild)) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                   (unsigned)sizeof(struct ORXOsapiThreadChild));
        return nullptr;
    }
    // Both semaphores begin empty, so whichever side takes first blocks until the other side
    // gives.
    struct ORXOsapiSemaphoreProperty taken = {0, 0};
    child->startSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &taken);
    child->startedSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &taken);
    if (child->startSemaphore == nullptr || child->startedSemaphore == nullptr) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "semaphore");
        deleteChild(child);
        return nullptr;
    }
    if (name != nullptr && name[0] != '\0') {
        // A longer name is cut to fit rather than refused, as pthread_setname_np fails with ERANGE
        // on more than 15 characters and would leave the thread without its name.
        const size_t length = strnlen(name, ORX_OSAPI_THREAD_NAME_LENGTH_MAX - 1);
        if (!ORXOsapiHeap_allocateString(&child->name, ORX_OSAPI_THREAD_NAME_LENGTH_MAX - 1)) {
            THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                       ORX_OSAPI_THREAD_NAME_LENGTH_MAX);
            deleteChild(child);
            return nullptr;
        }
        memcpy(child->name, name, length);
        child->name[length] = '\0';
    }
    child->options = options;
    child->priority = priority;
    child->userFunction = userFunction;
    child->userParam = userParam;
    child->thread = thread;
    return child;
}

// Gives pthread_create a function of the type it expects; the thread's result is passed through
// for a joinable thread.
void *pthreadEntry(void *child) noexcept { return ORXOsapiThreadChild_onSpawned(child); }

/* Starts a thread on the caller's record; 1 or 0. */
int32_t startThread(struct ORXOsapiThread *thread, const char *name, int32_t priority, int32_t options,
                    int32_t stackSize, ORXOsapiThreadOnSpawnedMethod userFunction, void *userParam,
                    bool joinable) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_initializeWithStack";
    struct ORXOsapiThreadChild *child = newChild(name, priority, options, userFunction, userParam, thread);
    if (child == nullptr) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "child");
        return 0;
    }

    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    // Follows the call being tried, so that the single failure branch below can name it.
    const char *call = "pthread_attr_init";
    if (rc == 0) {
        call = "pthread_attr_setdetachstate";
        rc = pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
        // Zero or a negative size leaves the attribute alone, and the thread gets the default
        // stack size.
        if (rc == 0 && stackSize > 0) {
            /* Below the platform minimum the request cannot be met; the
             * minimum is the nearest size that can. */
            size_t size = (size_t)stackSize;
            if (size < (size_t)PTHREAD_STACK_MIN) {
                size = (size_t)PTHREAD_STACK_MIN;
            }
            call = "pthread_attr_setstacksize";
            rc = pthread_attr_setstacksize(&attr, size);
        }
        pthread_t handle;
        if (rc == 0) {
            call = "pthread_create";
            rc = pthread_create(&handle, &attr, pthreadEntry, child);
        }
        // Reached on every path after a successful init. The attributes are used up once
        // pthread_create has returned, so destroying them does not affect the thread.
        pthread_attr_destroy(&attr);
        if (rc == 0) {
            // Must come before the start semaphore is given: the new thread waits for that, so its
            // code cannot run while the handle is still unset.
            thread->handle = (uint64_t)handle;
        }
    }
    // No thread exists on this path, so the record has no other user and can be freed here.
    if (rc != 0) {
        char text[128];
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_THREAD_SET_STACK_SIZE_FAILURE_sXsd, call, (unsigned)rc,
                   osErrorText(rc, text, sizeof(text)), (long)(stackSize < 0 ? 0 : stackSize));
        deleteChild(child);
        return 0;
    }

    /* The thread waits for this before it reads anything. */
    if (ORXOsapiSemaphore_give(child->startSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        /* The thread is blocked on the start semaphore and keeps the record:
         * it cannot be freed here. */
        return 0;
    }
    // Waits without a time limit until the new thread has stored its id and copied what it needs.
    // If the wait itself fails the thread may still be using the record, which is why this path
    // does not free it.
    if (ORXOsapiSemaphore_take(child->startedSemaphore, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    deleteChild(child);
    return 1;
}

/* Creates the contexts of the calling thread; 1 or 0 (logged). */
int32_t createContexts(const char *method, const struct ORXLogMessage *activityTemplate) noexcept
{
    // Sets up the activity context, the heap context only while heap monitoring is on, and then
    // the remote context. A failure returns at once and leaves the contexts made so far, so the
    // caller has to clean up, as onSpawned does.
    struct ORXOsapiContextTss *tss = nullptr;
    if (!ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 0,
                                                 ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1)) {
        // Compares the address of the template, not its text. This one template goes through the
        // parameter form of the log call, and others go through the plain form.
        if (activityTemplate == ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE) {
            THREAD_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Activity Context");
        } else {
            THREAD_LOG(ORX_LOG_BIT_ERROR, method, activityTemplate, "Activity Context");
        }
        return 0;
    }
    if (ORXOsapiHeap_isMonitoringEnabled() != 0 &&
        !ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_HEAP, 0, ORX_OSAPI_CONTEXT_HEAP_CAPACITY,
                                                 0)) {
        THREAD_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Heap Context");
        return 0;
    }
    if (!ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_REMOTE, 0,
                                                 ORX_OSAPI_CONTEXT_REMOTE_CAPACITY, 1)) {
        THREAD_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Remote Context");
        return 0;
    }
    return 1;
}

bool threadHasContext() noexcept
{
    // The key is checked first, because before context support is set up there may be no valid key
    // to read a slot with.
    const int32_t key = ORXOsapiContextSupport_getTssKey();
    return ORXOsapiThread_isTssKeyValid(key) && ORXOsapiThread_getTss(key) != nullptr;
}

/* ---- Names -------------------------------------------------------------- */

int32_t formatName(char *buffer, const char *failureText, const char *method, const char *format, ...) noexcept
    ORX_PRINTF_LIKE(4, 5);

int32_t formatName(char *buffer, const char *failureText, const char *method, const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    int32_t written = ORXOsapiUtility_vsnprintf(buffer, ORX_OSAPI_THREAD_NAME_LENGTH_MAX, format, args);
    va_end(args);
    if (written >= 0) {
        return written;
    }
    THREAD_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", failureText);
    written = ORXOsapiUtility_snprintf(buffer, ORX_OSAPI_THREAD_NAME_LENGTH_MAX, "%s", "####unknown####");
    if (written < 0) {
        THREAD_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Unknown thread name.");
    }
    return written;
}

// A null argument for %s is undefined in printf, with a precision as well, so absent parts become
// empty text.
const char *orEmpty(const char *text) noexcept { return text != nullptr ? text : ""; }

/* ---- CPU time -----------------------------------------------------------
 * The kernel's per-thread CPU clock id is derived from the thread id (the
 * same encoding glibc's pthread_getcpuclockid uses). Going by the id rather
 * than by the pthread_t keeps the query safe for a detached thread that has
 * already ended: the kernel then answers EINVAL. */
clockid_t threadCpuClock(uint32_t tid) noexcept
{
    // The inverted id goes into the upper bits; of the low three, 4 marks a per-thread clock and 2
    // the scheduler's count. For thread 100, ~100 is -101, the shift gives -808 and the low bits
    // make it -802.
    return (clockid_t)((~(uint32_t)tid << 3) | 6u); /* per-thread, scheduler clock */
}

} // namespace

extern "C" {

/* ---- Threads ------------------------------------------------------------ */

int32_t ORXOsapiThread_initialize(struct ORXOsapiThread *thread, const char *name, int32_t priority, int32_t options,
                                  int32_t stackSize, const struct ORXOsapiCpuBitmap *cpuBitmap,
                                  ORXOsapiThreadOnSpawnedMethod userFunction, void *userParam) noexcept
{
    (void)cpuBitmap;
    if (thread == nullptr) {
        return 0;
    }
    // Cleared before the start, so after a failed pthread_create the record does not show the
    // values of an earlier thread.
    thread->handle = 0;
    thread->id = 0;
    // The thread is detached and its function may already be running, or have ended, when this
    // returns. The id is set by then on success.
    return startThread(thread, name, priority, options, stackSize, userFunction, userParam, false);
}

// Allocates the record and starts a detached thread on it. Only stackSize has an effect: the stack
// address is not read, and the system provides the stack. The caller releases the record with
// ORXOsapiThread_delete, which may happen while the thread runs.
struct ORXOsapiThread *ORXOsapiThread_newWithStack(const char *name, int32_t priority, int32_t options,
                                                   void *stackAddress, int32_t stackSize,
                                                   const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                   ORXOsapiThreadOnSpawnedMethod userFunction, void *userParam) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_newWithStack";
    (void)stackAddress;
    struct ORXOsapiThread *thread = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&thread, struct ORXOsapiThread)) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (unsigned)sizeof(struct ORXOsapiThread));
        return nullptr;
    }
    if (!ORXOsapiThread_initialize(thread, name, priority, options, stackSize, cpuBitmap, userFunction, userParam)) {
        ORXOsapiHeap_freeStructure(thread);
        return nullptr;
    }
    return thread;
}

struct ORXOsapiThread *ORXOsapiThread_new(const char *name, int32_t priority, int32_t options, int32_t stackSize,
                                          const struct ORXOsapiCpuBitmap *cpuBitmap,
                                          ORXOsapiThreadOnSpawnedMethod userFunction, void *userParam) noexcept
{
    return ORXOsapiThread_newWithStack(name, priority, options, nullptr, stackSize, cpuBitmap, userFunction, userParam);
}

void ORXOsapiThread_delete(struct ORXOsapiThread *thread) noexcept
{
    if (thread != nullptr) {
        ORXOsapiHeap_freeStructure(thread);
    }
}

void ORXOsapiThread_deleteEx(struct ORXOsapiThread *thread) noexcept { ORXOsapiThread_delete(thread); }

void ORXOsapiThread_terminateThread(struct ORXOsapiThread *thread) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_terminateThread";
    if (thread == nullptr) {
        return;
    }
    /* pthread_cancel unwinds the thread through the noexcept frames of this
     * layer, which ends the whole process; a thread must be made to return
     * by its own means instead. */
    THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_UNSUPPORTED_s, "Forced thread termination");
}

// Runs on the new thread in two phases. Up to the give it may use the start record; after that it
// works only with its locals, because the creator is free to delete both records.
void *ORXOsapiThreadChild_onSpawned(void *childParam) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThreadChild_onSpawned";
    struct ORXOsapiThreadChild *child = (struct ORXOsapiThreadChild *)childParam;
    if (child == nullptr) {
        THREAD_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const bool started = ORXOsapiSemaphore_take(child->startSemaphore, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
    // The hand-shake is completed even after a failed take, as the creator would otherwise wait
    // for ever. The user function is then not run.
    if (!started) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }

    ORXOsapiUtility_srand();
    // Written before the started semaphore is given, so the creator finds a valid id as soon as
    // its start call returns.
    child->thread->id = currentThreadId();
    if (child->name != nullptr) {
        /* Shown by ps, top and debuggers; at most 15 characters. */
        pthread_setname_np(pthread_self(), child->name);
    }
    setPriority(child->priority);

    // Copied to locals because the record they come from may be freed right after the give below.
    const ORXOsapiThreadOnSpawnedMethod userFunction = child->userFunction;
    void *const userParam = child->userParam;
    const int32_t options = child->options;
    /* From here on the creator owns the start record and the thread record. */
    if (ORXOsapiSemaphore_give(child->startedSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    if (!started) {
        return nullptr;
    }

    bool createdContext = false;
    // Contexts are made only if the process-wide switch is on and this thread's options do not opt
    // out. The switch is read once, here, so a later change does not affect this thread.
    if (g_createContextOnSpawned.load(std::memory_order_relaxed) != 0 &&
        (options & ORX_OSAPI_THREAD_OPTION_NO_CONTEXT) == 0) {
        // Remembered so that only contexts made here are finalized here; one that was already
        // present belongs to other code.
        const bool hadContext = threadHasContext();
        if (!createContexts(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE)) {
            // The failure may have come after the first context was made, so the partial set is
            // finalized. The user function is not run, although the creator has already been told
            // that the start succeeded.
            if (!hadContext && threadHasContext()) {
                ORXOsapiContextSupport_finalizeContextTss();
            }
            return nullptr;
        }
        createdContext = !hadContext && threadHasContext();
    }
    void *result = userFunction != nullptr ? userFunction(userParam) : nullptr;
    // Comes after the user function, which may use the contexts until it returns. For a joinable
    // thread the exit semaphore has been given by then, so only the join shows that this clean-up
    // is over.
    if (createdContext) {
        ORXOsapiContextSupport_finalizeContextTss();
    }
    return result;
}

// Makes a new record on each call, which the caller frees with ORXOsapiThread_delete. Its id stays
// 0, so getId returns 0 for it, getPriority answers for whichever thread calls, and getCpuInfo
// reports no time.
struct ORXOsapiThread *ORXOsapiThread_getCurrentThread(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_getCurrentThread";
    struct ORXOsapiThread *thread = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&thread, struct ORXOsapiThread)) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "current thread");
        return nullptr;
    }
    thread->handle = (uint64_t)pthread_self();
    thread->id = 0;
    return thread;
}

uint32_t ORXOsapiThread_getCurrentThreadID(void) noexcept { return currentThreadId(); }

uint64_t ORXOsapiThread_getId(const struct ORXOsapiThread *thread) noexcept
{
    return thread != nullptr ? thread->id : 0;
}

int32_t ORXOsapiThread_getPriority(const struct ORXOsapiThread *thread) noexcept
{
    // A null record, or one without an id, stands for the calling thread.
    const uint32_t tid = (thread != nullptr && thread->id != 0) ? (uint32_t)thread->id : currentThreadId();
    // getpriority may return -1 as a real nice value, so only errno tells it from a failure, and
    // it has to be cleared first. A genuine -1 falls in the normal band; a failure, such as a
    // thread that has ended, is also answered with normal.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, (id_t)tid);
    if (nice == -1 && errno != 0) {
        return ORX_OSAPI_THREAD_PRIORITY_NORMAL;
    }
    return nativeFromNice(nice);
}

int32_t ORXOsapiJoinableThread_getPriority(const struct ORXOsapiJoinableThread *thread) noexcept
{
    // A null record is passed on as null, and the answer is then the calling thread's priority.
    return ORXOsapiThread_getPriority(thread != nullptr ? &thread->thread : nullptr);
}

int32_t ORXOsapiThread_getNativePriorityFromNormal(int32_t *nativeOut, int32_t normal, int32_t min,
                                                   int32_t max) noexcept
{
    // A reversed range or a value outside it returns 0 and leaves *nativeOut alone. A range of one
    // value also returns 0 but stores the middle priority first.
    if (min > max) {
        return 0;
    }
    if (min == max) {
        *nativeOut = 0;
        return 0;
    }
    if (normal < min || normal > max) {
        return 0;
    }
    // The range is spread over the six steps from -3 to 3 and rounded to the nearest, with halves
    // going up. In the range 0 to 10, 7 gives 42 / 10 = 4 with remainder 2, so step 4 and native
    // 1. In 0 to 4, 1 gives 6 / 4 = 1 with remainder 2, exactly half, so step 2 and native -1. The
    // 64-bit type is needed because max - min can exceed 32 bits.
    const int64_t range = (int64_t)max - min;
    const int64_t scaled = ((int64_t)normal - min) * 6;
    int64_t step = scaled / range;
    if ((scaled % range) * 2 >= range) {
        ++step;
    }
    *nativeOut = (int32_t)(step - 3);
    return 1;
}

int32_t ORXOsapiThread_getNormalPriorityFromNative(int32_t *normalOut, int32_t native, int32_t min,
                                                   int32_t max) noexcept
{
    // A range of one value stores that value but still returns 0; a reversed range stores nothing.
    if (min >= max) {
        if (min == max) {
            *normalOut = min;
        }
        return 0;
    }
    int64_t level;
    // The levels count up from 0 at the lowest end. A native value outside the scale is treated
    // like 0 and lands in the middle.
    switch (native) {
    case -15:
    case -3: level = 0; break;
    case -2: level = 1; break;
    case -1: level = 2; break;
    case 1: level = 4; break;
    case 2: level = 5; break;
    case 3:
    case 15: level = 6; break;
    default: level = 3; break;
    }
    // The reverse of the mapping above, rounded the same way. Native 1 in the range 0 to 10 is
    // level 4, so t is 40, and 40 / 6 = 6 with remainder 4 rounds up to 7, which maps back to
    // native 1.
    const int64_t t = ((int64_t)max - min) * level;
    *normalOut = (int32_t)(min + t / 6 + (t % 6 >= 3 ? 1 : 0));
    return 1;
}

// Sleeps at least 10 ms for any positive time shorter than that, gives up the processor for zero,
// and does not return for an infinite time. A null duration counts as infinite.
int32_t ORXOsapiThread_sleep(const struct ORXNtpTime *duration) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_sleep";
    uint64_t ms = kMillisecInfinite;
    // Larger second counts keep the infinite value set above. Below this limit sec * 1000 fits
    // easily in 64 bits.
    if (duration != nullptr && duration->sec <= INT64_C(4294967294)) {
        if (duration->sec < 0) {
            ms = 0; /* a negative duration has already passed */
        } else {
            uint64_t sec = (uint64_t)duration->sec;
            uint32_t fracMs = fracToMillisecRounded(duration->frac);
            // Rounding a fraction just under one second can give a full 1000 ms, which is carried
            // into the seconds.
            if (fracMs >= 1000u) {
                fracMs -= 1000u;
                sec += 1;
            }
            ms = sec * 1000u + fracMs;
        }
    }
    // Finite durations that reach this many milliseconds are treated as infinite too, so what gets
    // past here can be narrowed to 32 bits for the deadline.
    if (ms >= kMillisecInfinite) {
        for (;;) {
            pause(); /* returns only after a signal handler ran */
        }
    }
    // A request for 3 ms therefore sleeps 10 ms.
    if (ms > 0 && ms < 10) {
        ms = 10;
    }
    if (ORXLog_isOn(ORXOsapiLog_g_instrumentationMask, ORXOsapiLog_g_submoduleMask, ORX_LOG_BIT_DEBUG, kSubmodule,
                    nullptr)) {
        ORXLog_plainText("%s: clock_nanosleep(%llu ms)\n", METHOD_NAME, (unsigned long long)ms);
    }
    // The processor is offered to other threads, and the call returns without sleeping.
    if (ms == 0) {
        sched_yield();
        return 1;
    }
    /* An absolute deadline, so signals that interrupt the sleep do not
     * shorten or lengthen it. */
    struct timespec deadline = monotonicDeadline((uint32_t)ms);
    // clock_nanosleep returns its error code directly and does not set errno. Any result other
    // than EINTR ends the loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
    return 1;
}

// Fills in the CPU time a thread has used so far. On failure, or when the record has no id,
// cpuTime is left as it was, so the caller should set it beforehand; the id is stored in both
// cases.
void ORXOsapiThread_getCpuInfo(const struct ORXOsapiThread *thread, struct ORXOsapiThreadCpuInfo *out) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_getCpuInfo";
    if (thread == nullptr || out == nullptr) {
        return;
    }
    out->threadId = thread->id;
    if (thread->id == 0) {
        return;
    }
    struct timespec cpu;
    if (clock_gettime(threadCpuClock((uint32_t)thread->id), &cpu) != 0) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "thread times");
        return;
    }
    // Seconds that would reach the top of the 32-bit range are replaced by the largest time, with
    // the fraction at its maximum as well.
    if ((uint64_t)cpu.tv_sec >= UINT64_C(0xFFFFFFFF)) {
        out->cpuTime.sec = INT64_C(0xFFFFFFFF);
        out->cpuTime.frac = UINT32_C(0xFFFFFFFF);
        return;
    }
    /* Microseconds become a fraction by r * 4294.967296 in integers:
     * 4294 + (15 + 61/128) / 16 = 4294.96729. */
    const uint64_t r = (uint64_t)cpu.tv_nsec / 1000u;
    out->cpuTime.sec = (int64_t)cpu.tv_sec;
    // The shifts come close to the exact product with integers alone. For half a second r is
    // 500000: 500000 * 4294 is 2147000000, the correction adds 483642, and the result 2147483642
    // is 6 below the exact 2147483648. Since r stays under one million, the result fits in 32
    // bits.
    out->cpuTime.frac = (uint32_t)(r * 4294u + ((r * 15u + ((r * 61u) >> 7)) >> 4));
}

int32_t ORXOsapiCpuBitmap_equals(const struct ORXOsapiCpuBitmap *a, const struct ORXOsapiCpuBitmap *b) noexcept
{
    // Both bitmaps must be non-null. The whole words array is compared whatever the count is, so
    // bitmaps that differ only in unused words are not equal.
    if (a->count != b->count) {
        return 0;
    }
    if (memcmp(a->words, b->words, sizeof(a->words)) != 0) {
        return 0;
    }
    return a->kind == b->kind ? 1 : 0;
}

void ORXOsapiThread_setCreateContextOnSpawned(int32_t enable) noexcept
{
    // Affects threads that have not yet reached their context set-up; contexts that already exist
    // stay.
    g_createContextOnSpawned.store(enable, std::memory_order_relaxed);
}

/* ---- Names -------------------------------------------------------------- */

int32_t ORXOsapiThread_createThreadName(char *buffer, const char *prefix, int32_t index, const char *suffix) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_createThreadName";
    const char *const failure = "Thread name.";
    prefix = orEmpty(prefix);
    suffix = orEmpty(suffix);
    // The index takes at least four places, padded with # in front. With prefix "abc" and suffix
    // "x", -1 gives "abc####x", 10 gives "abc##0ax" and 300 gives "abc#12cx".
    if (index == -1) {
        return formatName(buffer, failure, METHOD_NAME, "%.8s####%.3s", prefix, suffix);
    }
    const uint32_t value = (uint32_t)index;
    if (value <= 255u) {
        return formatName(buffer, failure, METHOD_NAME, "%.8s##%.02x%.3s", prefix, value, suffix);
    }
    if (value <= 4095u) {
        return formatName(buffer, failure, METHOD_NAME, "%.8s#%x%.3s", prefix, value, suffix);
    }
    // From 4096 on the hex digits fill the four places themselves. Up to 65535 the name has at
    // most 8 + 4 + 3 = 15 characters; larger indexes, and negative ones other than -1 read as
    // unsigned, need more.
    return formatName(buffer, failure, METHOD_NAME, "%.8s%x%.3s", prefix, value, suffix);
}

int32_t ORXOsapiThread_createParticipantThreadName(char *buffer, const char *prefix, const char *participantPart,
                                                   int32_t index, const char *suffix) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_createParticipantThreadName";
    // Three characters of the prefix and five of the participant part make eight, just what
    // createThreadName keeps of its prefix, so neither part is cut again there.
    char combined[9];
    if (ORXOsapiUtility_snprintf(combined, sizeof(combined), "%.3s%.5s", orEmpty(prefix), orEmpty(participantPart)) <
        0) {
        return formatName(buffer, "Participant thread name.", METHOD_NAME, "%s", "");
    }
    return ORXOsapiThread_createThreadName(buffer, combined, index, suffix);
}

int32_t ORXOsapiThread_createTransportThreadName(char *buffer, const char *prefix, const char *middle,
                                                 const char *suffix) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_createTransportThreadName";
    // The precisions add up to 15, so full-length parts still leave room for the terminator.
    return formatName(buffer, "Transport thread name.", METHOD_NAME, "%.8s%.4s%.3s",
                      prefix != nullptr ? prefix : "qTr#####", orEmpty(middle), orEmpty(suffix));
}

int32_t ORXOsapiThread_createCustomThreadName(char *buffer, const char *first, const char *middle,
                                              const char *last) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThread_createCustomThreadName";
    // Here too 3 + 9 + 3 gives 15 characters, with most of the room left to the middle part.
    return formatName(buffer, "Custom thread name.", METHOD_NAME, "%.3s%.9s%.3s", orEmpty(first), orEmpty(middle),
                      orEmpty(last));
}

int32_t ORXOsapiThread_setName(struct ORXOsapiThread *thread, const char *name) noexcept
{
    (void)thread;
    (void)name;
    return 0;
}

int32_t ORXOsapiThread_getName(const struct ORXOsapiThread *thread, char *buffer, uint32_t size) noexcept
{
    (void)thread;
    (void)buffer;
    (void)size;
    return 0;
}

int32_t ORXOsapiThread_isManagedStackSupported(void) noexcept { return 0; }

void ORXOsapiThread_logCpuAffinity(const struct ORXOsapiCpuBitmap *cpuBitmap) noexcept { (void)cpuBitmap; }

/* ---- Joinable threads --------------------------------------------------- */

void *ORXOsapiJoinableThread_spawnMethodWithTermination(void *param) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiJoinableThread_spawnMethodWithTermination";
    struct ORXOsapiJoinableThread *self = (struct ORXOsapiJoinableThread *)param;
    // A failed association is only logged; the user function runs all the same.
    if (self->worker != nullptr && ORXOsapiThread_associateWorker != nullptr &&
        !ORXOsapiThread_associateWorker(self->worker)) {
        THREAD_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ASSOCIATE_WORKER_FAILURE);
    }
    void *result = self->userFunction != nullptr ? self->userFunction(self->userParam) : nullptr;
    /* The record may be freed as soon as this is given: nothing of it is
     * touched afterwards (stopAndDelete joins before it frees). */
    if (ORXOsapiSemaphore_give(self->exitSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
    return result;
}

// Makes the exit semaphore and the optional worker first and the thread last, so that the thread
// finds a complete record. cpuBitmap is not used. The record must be released with stopAndDelete,
// which also joins the thread.
struct ORXOsapiJoinableThread *ORXOsapiJoinableThread_new(const char *name, int32_t priority, int32_t options,
                                                          int32_t stackSize, const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                          ORXOsapiThreadOnSpawnedMethod userFunction,
                                                          void *userParam) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiJoinableThread_new";
    (void)cpuBitmap;
    struct ORXOsapiJoinableThread *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORXOsapiJoinableThread)) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                   (unsigned)sizeof(struct ORXOsapiJoinableThread));
        return nullptr;
    }
    struct ORXOsapiSemaphoreProperty taken = {0, 0};
    self->exitSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, &taken);
    if (self->exitSemaphore == nullptr) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "exit semaphore");
        goto failed;
    }
    if (ORXOsapiThread_createWorker != nullptr) {
        self->worker = ORXOsapiThread_createWorker(name);
        if (self->worker == nullptr) {
            THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_ss, "worker", orEmpty(name));
            goto failed;
        }
    }
    // Set before startThread, because the new thread reads both through the record, possibly
    // before startThread has returned.
    self->userFunction = userFunction;
    self->userParam = userParam;
    if (!startThread(&self->thread, name, priority, options, stackSize,
                     ORXOsapiJoinableThread_spawnMethodWithTermination, self, true)) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "init _thread");
        goto failed;
    }
    return self;

failed:
    if (self->worker != nullptr && ORXOsapiThread_destroyWorker != nullptr) {
        ORXOsapiThread_destroyWorker(self->worker);
    }
    ORXOsapiSemaphore_delete(self->exitSemaphore);
    THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "init failure");
    ORXOsapiHeap_freeStructure(self);
    return nullptr;
}

// Does not ask the thread to stop: the caller must already have caused its function to return, or
// this waits out the time limit. Called from the thread itself it could not succeed, as the
// semaphore is given only after the user function returns. On 1 the record is gone; on 0 it is
// still valid and the call may be repeated.
int32_t ORXOsapiJoinableThread_stopAndDelete(struct ORXOsapiJoinableThread *self, uint32_t timeoutMs) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiJoinableThread_shutdown";
    if (self == nullptr) {
        return 0;
    }
    struct ORXNtpTime timeout;
    ORXNtpTime_packFromMillisec(&timeout, timeoutMs);
    // A null time-out means waiting without limit, so the packed value counts only for other
    // time-outs.
    int32_t status =
        ORXOsapiSemaphore_take(self->exitSemaphore, timeoutMs == ORX_OSAPI_THREAD_WAIT_FOREVER ? nullptr : &timeout);
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_THREAD_JOIN_TIMEOUT_EXPIRED_u, (unsigned)timeoutMs);
        return 0;
    }
    if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    /* The function has returned; what is left of the thread is its context
     * clean-up. Joining reclaims it and ends every use of this record. */
    int rc = pthread_join((pthread_t)self->thread.handle, nullptr);
    // A failed join is logged, and the clean-up goes on with a result of 1.
    if (rc != 0) {
        char text[128];
        THREAD_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_OS_FAILURE_sXs, "pthread_join", (unsigned)rc,
                   osErrorText(rc, text, sizeof(text)));
    }
    // The worker goes only after the join, since the thread was associated with it while it ran.
    if (self->worker != nullptr && ORXOsapiThread_destroyWorker != nullptr) {
        ORXOsapiThread_destroyWorker(self->worker);
    }
    ORXOsapiSemaphore_delete(self->exitSemaphore);
    ORXOsapiHeap_freeStructure(self);
    return 1;
}

} // extern "C"
