/* Crash reporting and back-traces.
 *
 * Signal handler state: three atomic words (raise switch, reports so far,
 * kernel id of the thread reported last). The handler formats its report in
 * a stack buffer and writes it with write(2); frames come from backtrace(),
 * whose lazy set-up (loading the unwinder) is done once at install time so
 * that nothing in the handler allocates, and are named by
 * backtrace_symbols_fd, which writes straight to the descriptor.
 *
 * Back-trace support state: the enabled flag, the per-thread storage key of
 * the cache nodes, and the list of all nodes under the cache mutex. A node's
 * frame array is touched only by its own thread, or by disable (which must
 * not race with logging). The log module's hook ORXLog_logBacktrace points
 * here while support is on.
 *
 * Lifecycle: enable -> log calls print back-traces (cache nodes made per
 * thread on first use, freed at thread exit through the key's destructor)
 * -> disable (key released, every node freed).
 */
#include "osapi/thread/Backtrace.h"

#include <atomic>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/thread/Tss.h"

// Both macros pin the module and the submodule mask, so a call site names just level, method and
// template. BT_PARAM_MSG also carries a printf format of its own beside the template. The ##
// before __VA_ARGS__ drops the comma when no arguments follow.
#define BT_MSG(LEVEL, METHOD, TMPL, ...)                                                                               \
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_THREAD, nullptr, (METHOD), (TMPL), \
               ##__VA_ARGS__)
#define BT_PARAM_MSG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                 \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_THREAD, nullptr, (METHOD),    \
                    (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

// The stack buffers and the remembered arrays share this one size, so a capture of up to kDepth
// frames can be copied into a node without a length check.
constexpr int kDepth = ORX_OSAPI_THREAD_BACKTRACE_DEPTH;

std::atomic<int32_t> g_raiseSignal{1};
// Counts the faults that reach the handler, including those that write no report. Relaxed ordering
// is enough because no other data is published through it.
std::atomic<uint64_t> g_violationCount{0};
// Zero stands for no thread yet, since Linux thread ids start at 1.
std::atomic<uint64_t> g_lastThread{0};

// The fields change only in enable and disable, apart from head, which also changes as threads add
// and remove their nodes. cacheOn is true only while both key and mutex are valid, so code that
// has tested it may use them directly.
struct BacktraceSupport {
    bool enabled;
    bool cacheOn;
    int32_t key;
    // Guards head and the next and prev links of the nodes, but not their frames arrays.
    struct ORXOsapiSemaphore *mutex;
    struct ORXOsapiThreadBacktraceNode *head;
};
BacktraceSupport g_support = {false, false, ORX_OSAPI_THREAD_TSS_KEY_INVALID, nullptr, nullptr};

/* ---- Async-signal-safe formatting ---------------------------------------- */

struct SignalText {
    // Text that does not fit is dropped without a terminator, as flush goes by length alone.
    char text[256];
    size_t length;

    void add(const char *s) noexcept
    {
        while (*s != '\0' && length < sizeof(text)) {
            text[length++] = *s++;
        }
    }
    // Digits come out lowest first and are then copied in reverse. For 31 in base 16 the loop
    // stores 'F' and then '1', and the text receives "1F". The do loop makes zero print as "0".
    // The largest 64-bit value needs 20 digits in base 10 and 16 in base 16, so 24 places suffice
    // for both.
    void addUnsigned(unsigned long long value, unsigned base) noexcept
    {
        char digits[24];
        int count = 0;
        do {
            const unsigned digit = (unsigned)(value % base);
            digits[count++] = (char)(digit < 10 ? '0' + digit : 'A' + digit - 10);
            value /= base;
        } while (value != 0 && count < (int)sizeof(digits));
        while (count > 0 && length < sizeof(text)) {
            text[length++] = digits[--count];
        }
    }
    void flush(int fd) noexcept
    {
        size_t done = 0;
        while (done < length) {
            const ssize_t wrote = write(fd, text + done, length - done);
            // A short write goes on from where it stopped, while an error or a zero result gives
            // up, so a closed standard error cannot hold the handler in this loop.
            if (wrote <= 0) {
                break;
            }
            done += (size_t)wrote;
        }
        length = 0;
    }
};

void writeSignalBacktrace(int fd) noexcept
{
    void *frames[kDepth];
    const int count = backtrace(frames, kDepth);
    SignalText line = {};
    line.add("\tBacktrace:\n");
    line.flush(fd);
    for (int i = 0; i < count; ++i) {
        line.add("\t#");
        line.addUnsigned((unsigned long long)i, 10);
        line.add("\t");
        // backtrace_symbols_fd writes directly to the descriptor, so the frame number has to leave
        // the buffer first or the names would come out ahead of their numbers. That call also ends
        // the line.
        line.flush(fd);
        backtrace_symbols_fd(&frames[i], 1, fd);
    }
}

// Used inside the handler, where the change takes effect for the next delivery of the signal.
// sigaction is on the POSIX list of async-signal-safe functions.
void restoreDefault(int signalNumber) noexcept
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

/* ---- Back-trace cache ---------------------------------------------------------- */

void cacheDestructor(void *node) noexcept
{
    ORXOsapiThread_finalizeCachedBacktrace(1, static_cast<struct ORXOsapiThreadBacktraceNode *>(node));
}

/* True when the capture is the thread's remembered back-trace. */
bool sameAsCached(void *const *cached, void *const *captured, int count, int start) noexcept
{
    // When the first frames differ, the capture may still be the remembered stack with extra
    // frames near the top. The code then looks for the capture's second frame deeper in the
    // remembered one and compares from there with a shift. With start 1, remembered c0 Y Z B C and
    // captured c0 X B C, B is found at 3, offset becomes 1, and B and C match, so the two count as
    // the same.
    int offset;
    int from;
    if (cached[start] == captured[start]) {
        offset = 0;
        from = start;
    } else {
        if (start + 1 >= count) {
            return false;
        }
        int found = -1;
        // The search starts one place beyond the same position, so a stack of equal depth that
        // differs only in its first frame is normally reported as new. The null padding ends the
        // search.
        for (int j = start + 2; j < kDepth && cached[j] != nullptr; ++j) {
            if (cached[j] == captured[start + 1]) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            return false;
        }
        offset = found - (start + 1);
        from = start + 1;
    }
    for (int i = from; i < count; ++i) {
        if (i + offset >= kDepth) {
            return true; /* the remembered one ends first */
        }
        // A capture longer than the remembered one meets the null padding here and differs. A
        // remembered one that goes on after the capture's last frame still counts as the same,
        // because the loop stops at count.
        if (cached[i + offset] != captured[i]) {
            return false;
        }
    }
    return true;
}

// Returns the calling thread's node, or null. With create a missing node is allocated, linked at
// the head of the list and stored in the thread's slot. The caller must have seen cacheOn true, as
// key and mutex are used unchecked.
struct ORXOsapiThreadBacktraceNode *ownNode(bool create) noexcept
{
    struct ORXOsapiThreadBacktraceNode *node =
        static_cast<struct ORXOsapiThreadBacktraceNode *>(ORXOsapiThread_getTss(g_support.key));
    if (node != nullptr || !create) {
        return node;
    }
    if (!ORXOsapiHeap_allocateStructure(&node, struct ORXOsapiThreadBacktraceNode)) {
        return nullptr;
    }
    // Clears prev and frames as well: a null prev marks a node at the head, and null frames mean
    // that nothing is remembered yet.
    memset(node, 0, sizeof(*node));
    if (ORXOsapiSemaphore_take(g_support.mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        node->next = g_support.head;
        if (g_support.head != nullptr) {
            g_support.head->prev = node;
        }
        g_support.head = node;
        ORXOsapiSemaphore_give(g_support.mutex);
    }
    // Without the slot the thread could not find its node again and would add another for each
    // back-trace, so the node is unlinked and freed at once.
    if (!ORXOsapiThread_setTss(g_support.key, node)) {
        ORXOsapiThread_finalizeCachedBacktrace(1, node);
        return nullptr;
    }
    return node;
}

// Serves disable and also the failure path of enable, so it copes with a missing key or a missing
// mutex. Afterwards the key is invalid, the list empty and the mutex null, which lets enable start
// afresh.
void switchCacheOff() noexcept
{
    if (g_support.key != ORX_OSAPI_THREAD_TSS_KEY_INVALID) {
        if (!ORXOsapiThread_deleteKey(nullptr, g_support.key)) {
            BT_PARAM_MSG(ORX_LOG_BIT_ERROR, "ORXOsapiThread_disableBacktraceTss", ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                         "backtrace tss key");
        }
        g_support.key = ORX_OSAPI_THREAD_TSS_KEY_INVALID;
    }
    // Cleared before the nodes go, because finalizeCachedBacktrace returns early once it is false
    // and so does not free a node that the loop below owns.
    g_support.cacheOn = false;
    if (g_support.mutex != nullptr) {
        ORXOsapiSemaphore_take(g_support.mutex, nullptr);
        // A thread can read only its own storage slot, so the list is what makes the nodes of
        // other threads reachable here.
        while (g_support.head != nullptr) {
            struct ORXOsapiThreadBacktraceNode *node = g_support.head;
            g_support.head = node->next;
            if (node->frames != nullptr) {
                ORXOsapiHeap_freeArray(node->frames);
            }
            ORXOsapiHeap_freeStructure(node);
        }
        ORXOsapiSemaphore_give(g_support.mutex);
        ORXOsapiSemaphore_delete(g_support.mutex);
        g_support.mutex = nullptr;
    }
}

/* Appends printf-style text to a bounded buffer; *length stays below size. */
void appendCaptureText(char *buffer, size_t size, size_t *length, const char *format, ...) noexcept
    __attribute__((format(printf, 4, 5)));

void appendCaptureText(char *buffer, size_t size, size_t *length, const char *format, ...) noexcept
{
    // One place is kept for the terminator; when only that is left, further text is ignored.
    if (*length + 1 >= size) {
        return;
    }
    va_list args;
    va_start(args, format);
    const int wrote = vsnprintf(buffer + *length, size - *length, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a cut text must not advance by
    // that amount. With size 16, length 10 and a result of 9, only 5 characters fit and length
    // becomes 15, the place of the terminator.
    if (wrote > 0) {
        *length += (size_t)wrote < size - *length ? (size_t)wrote : size - *length - 1;
    }
}

} // namespace

extern "C" {

int32_t ORXOsapiThread_installSigsegvHandler(void) noexcept
{
    /* The first backtrace() loads the unwinder; do it now, not in the
     * handler. */
    void *warm[2];
    (void)backtrace(warm, 2);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = ORXOsapiThread_onSigsegvHandler;
    // SA_SIGINFO makes the kernel call the three-argument form, which brings the faulting address
    // in si_addr.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    return 1;
}

void ORXOsapiThread_setRaiseSignalOnHandler(int32_t raise) noexcept
{
    g_raiseSignal.store(raise, std::memory_order_relaxed);
}

// Counts the fault, reports it if it is due, then ends the process in one of two ways. It may run
// in several threads at once, so the decisions rest on atomics and the text lives on each thread's
// own stack.
void ORXOsapiThread_onSigsegvHandler(int signalNumber, siginfo_t *info, void *context) noexcept
{
    (void)context;
    // Any other signal that was pointed here gets its default action back and no report.
    if (signalNumber != SIGSEGV && signalNumber != SIGBUS) {
        restoreDefault(signalNumber);
        return;
    }
    const uint64_t count = g_violationCount.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t thread = (uint64_t)syscall(SYS_gettid);
    // The limit is tested first, so past it the last-thread word is left alone. The exchange lets
    // a thread report only if it was not the last one to do so: faults from threads 7, 7 and 9
    // give one report for 7 and one for 9.
    if (count <= ORX_OSAPI_THREAD_SIGSEGV_REPORT_MAX &&
        g_lastThread.exchange(thread, std::memory_order_relaxed) != thread) {
        /* A listener could not run safely from here. */
        ORXLog_onFatalErrorListenerMethod = nullptr;
        SignalText text = {};
        text.add("!Received ");
        text.add(signalNumber == SIGSEGV ? "SIGSEGV" : "SIGBUS");
        text.add(" (access violation) at address 0x");
        text.addUnsigned((unsigned long long)(uintptr_t)(info != nullptr ? info->si_addr : nullptr), 16);
        text.add(" in thread ");
        text.addUnsigned((unsigned long long)thread, 10);
        text.add(" [src/osapi/thread/Backtrace.cpp ORXOsapiThread_onSigsegvHandler]\n");
        text.flush(STDERR_FILENO);
        writeSignalBacktrace(STDERR_FILENO);
    }
    if (g_raiseSignal.load(std::memory_order_relaxed)) {
        /* Returning re-executes the faulting instruction, which now takes
         * the default action: the process ends with the signal. */
        restoreDefault(signalNumber);
        return;
    }
    g_violationCount.store(0, std::memory_order_relaxed);
    g_lastThread.store(0, std::memory_order_relaxed);
    // _exit skips atexit handlers and stream flushing, which could run into the damaged state.
    // SIGSEGV is 11 on Linux, so the exit status is 139.
    _exit(128 + signalNumber);
}

int32_t ORXOsapiThread_enableBacktraceSupport(struct ORXOsapiThreadTssFactory *factory) noexcept
{
    g_support.enabled = true;
    // A second enable keeps the existing key, mutex and nodes and only points the log hook here
    // again.
    if (g_support.cacheOn) {
        ORXLog_logBacktrace = ORXOsapiThread_logBacktrace;
        return 1;
    }
    int32_t key = ORX_OSAPI_THREAD_TSS_KEY_INVALID;
    // With destructors enabled a thread's node is freed when the thread ends. With a plain key it
    // stays on the list until disable, or until the thread finalizes it itself.
    const int32_t created = ORXOsapiThread_tssDestructorsAreEnabled()
                                ? ORXOsapiThread_createKeyWithDtor(&key, factory, cacheDestructor)
                                : ORXOsapiThread_createKey(&key);
    if (!created || key == ORX_OSAPI_THREAD_TSS_KEY_INVALID) {
        BT_MSG(ORX_LOG_BIT_ERROR, "ORXOsapiThread_enableBacktraceTss", ORX_LOG_CREATION_FAILURE_s, "Backtrace TSS key");
    } else {
        g_support.key = key;
        g_support.head = nullptr;
        g_support.mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        if (g_support.mutex == nullptr) {
            BT_MSG(ORX_LOG_BIT_ERROR, "ORXOsapiThread_enableBacktraceTss", ORX_LOG_CREATION_FAILURE_s,
                   "Backtrace mutex");
        } else {
            // Set only after key and mutex are in place, and before the hook, so the first log
            // call that comes through the hook can already use the cache.
            g_support.cacheOn = true;
            ORXLog_logBacktrace = ORXOsapiThread_logBacktrace;
            return 1;
        }
    }
    // Undoes whichever half succeeded, for example a key whose mutex could not be made.
    switchCacheOff();
    BT_MSG(ORX_LOG_BIT_ERROR, "ORXOsapiThread_enableBacktraceSupport", ORX_LOG_CREATION_FAILURE_s, "Backtrace TSS");
    g_support.enabled = false;
    return 0;
}

void ORXOsapiThread_disableBacktraceSupport(void) noexcept
{
    // The hook is cleared only if it still points here, so a function that someone else installed
    // stays. It goes first so that later log calls no longer enter while the cache is torn down.
    if (ORXLog_logBacktrace == ORXOsapiThread_logBacktrace) {
        ORXLog_logBacktrace = nullptr;
    }
    g_support.enabled = false;
    switchCacheOff();
}

void ORXOsapiThread_logBacktrace(uint32_t startFrame, uint32_t unused, uint32_t noCache) noexcept
{
    (void)unused;
    if (!g_support.enabled) {
        return;
    }
    void *frames[kDepth];
    // Frame 0 is this function itself, so startFrame also has to cover the log layers a caller
    // wants left out.
    const int count = backtrace(frames, kDepth);
    if (count <= (int)startFrame) {
        return;
    }
    const int start = (int)startFrame;
    // Looks without creating, so a node is made only once a back-trace has been printed and has to
    // be remembered.
    struct ORXOsapiThreadBacktraceNode *node = g_support.cacheOn ? ownNode(false) : nullptr;
    // This comparison is made with noCache set as well: that flag stops the remembering, not the
    // suppression.
    if (node != nullptr && node->frames != nullptr && sameAsCached(node->frames, frames, count, start)) {
        return;
    }
    ORXLog_plainText("%s", "\tBacktrace:\n");
    for (int i = start; i < count; ++i) {
        Dl_info where;
        // dladdr knows only the dynamic symbol table, so a static function has no name there and
        // the raw frame address is printed. A named frame shows the address where its symbol
        // starts instead.
        if (dladdr(frames[i], &where) != 0 && where.dli_sname != nullptr) {
            ORXLog_plainText("\t#%d\t%s [0x%llX]\n", i, where.dli_sname,
                             (unsigned long long)(uintptr_t)where.dli_saddr);
        } else {
            ORXLog_plainText("\t#%d\t [0x%llX]\n", i, (unsigned long long)(uintptr_t)frames[i]);
        }
    }
    if (noCache || !g_support.cacheOn) {
        return;
    }
    if (node == nullptr) {
        node = ownNode(true);
        if (node == nullptr) {
            return;
        }
    }
    if (node->frames != nullptr) {
        ORXOsapiHeap_freeArray(node->frames);
        // Stays null if the allocation below fails, so the next back-trace is compared with
        // nothing and gets printed.
        node->frames = nullptr;
    }
    if (ORXOsapiHeap_allocateArray(&node->frames, kDepth, void *)) {
        // The zero fill marks the end of a shorter stack for sameAsCached. Frames are copied from
        // index 0, not from startFrame, so equal indexes mean equal depth in both arrays.
        memset(node->frames, 0, sizeof(void *) * kDepth);
        memcpy(node->frames, frames, sizeof(void *) * (size_t)count);
    }
}

void ORXOsapiThread_finalizeCachedBacktrace(int32_t unlink, struct ORXOsapiThreadBacktraceNode *node) noexcept
{
    // While the cache is off there is nothing to free, as switchCacheOff has taken over every
    // node.
    if (!g_support.cacheOn) {
        return;
    }
    if (node == nullptr) {
        node = ownNode(false);
        if (node == nullptr) {
            return;
        }
        // The slot is emptied before the node is freed, or the next lookup by this thread would
        // return freed memory. A node passed in by the caller leaves the slot alone.
        if (unlink) {
            ORXOsapiThread_setTss(g_support.key, nullptr);
        }
    }
    if (node->frames != nullptr) {
        ORXOsapiHeap_freeArray(node->frames);
        node->frames = nullptr;
    }
    if (!unlink) {
        return;
    }
    if (ORXOsapiSemaphore_take(g_support.mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        // A node without a predecessor moves head only if it really is the head. One that never
        // got onto the list, because the mutex could not be taken in ownNode, thus leaves the list
        // intact.
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        } else if (g_support.head == node) {
            g_support.head = node->next;
        }
        if (node->next != nullptr) {
            node->next->prev = node->prev;
        }
        ORXOsapiSemaphore_give(g_support.mutex);
    }
    ORXOsapiHeap_freeStructure(node);
}

void ORXOsapiThread_captureCurrent(struct ORXOsapiThreadCapture *capture, uint32_t skipFrames) noexcept
{
    memset(capture, 0, sizeof(*capture));
    if (pthread_getname_np(pthread_self(), capture->threadName, sizeof(capture->threadName)) != 0) {
        capture->threadName[0] = '\0';
    }
    capture->threadId = (uint64_t)syscall(SYS_gettid);
    // The 8 spare places make up for skipped frames. With skipFrames 7, eight frames are left out
    // with this function's own, and places 8 to 31 still fill all 24 of the capture.
    void *frames[ORX_OSAPI_THREAD_CAPTURE_DEPTH + 8];
    const int depth = (int)(sizeof(frames) / sizeof(frames[0]));
    const int count = backtrace(frames, depth);
    /* Frame 0 is this function. */
    const int skip = 1 + (skipFrames < (uint32_t)depth ? (int)skipFrames : depth);
    // A skipFrames beyond the array was capped at its size, so skip exceeds count, the loop does
    // not run and the capture has no frames.
    for (int i = skip; i < count && capture->frameCount < ORX_OSAPI_THREAD_CAPTURE_DEPTH; ++i) {
        capture->frames[capture->frameCount++] = frames[i];
    }
}

// The addresses are resolved against the objects loaded now, so this must run in the process that
// took the capture and while those objects are still loaded.
size_t ORXOsapiThread_formatCapture(const struct ORXOsapiThreadCapture *capture, char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    size_t length = 0;
    buffer[0] = '\0';
    appendCaptureText(buffer, size, &length, "thread \"%s\" (id %llu)\n", capture->threadName,
                      (unsigned long long)capture->threadId);
    for (int32_t i = 0; i < capture->frameCount && i < ORX_OSAPI_THREAD_CAPTURE_DEPTH; ++i) {
        const void *frame = capture->frames[i];
        Dl_info where;
        memset(&where, 0, sizeof(where));
        if (dladdr(frame, &where) == 0 || where.dli_fname == nullptr) {
            appendCaptureText(buffer, size, &length, "\t#%d\t0x%llx\n", (int)i, (unsigned long long)(uintptr_t)frame);
            continue;
        }
        const char *file = strrchr(where.dli_fname, '/');
        file = file != nullptr ? file + 1 : where.dli_fname;
        /* Return addresses point after the call: the offset names the call. */
        const unsigned long long offset =
            (unsigned long long)((uintptr_t)frame - (uintptr_t)where.dli_fbase) - (frame != nullptr ? 1 : 0);
        // The two offsets differ by intent: the symbol's is the plain return address, the file's
        // is one less. A frame at 0x5010 with the symbol at 0x5000 and the object at 0x1000 prints
        // +0x10 and then +0x400f.
        if (where.dli_sname != nullptr) {
            appendCaptureText(buffer, size, &length, "\t#%d\t%s+0x%llx (%s+0x%llx)\n", (int)i, where.dli_sname,
                              (unsigned long long)((uintptr_t)frame - (uintptr_t)where.dli_saddr), file, offset);
        } else {
            appendCaptureText(buffer, size, &length, "\t#%d\t%s+0x%llx\n", (int)i, file, offset);
        }
    }
    return length;
}

} // extern "C"
