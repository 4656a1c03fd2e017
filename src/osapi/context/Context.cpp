/* Context support: the per-thread records of the activity, heap and remote
 * contexts, and the remote context's text forms.
 *
 * Process-wide state (g_support): an enable count; the storage slot of the
 * per-thread records (-1 while support is off); the storage factory; the
 * tracked list of per-thread records with "Context mutex". enable and disable
 * write these; the threads only read them, and enable/disable must not race
 * with threads that start or end (the warning below names that case).
 *
 * Per-thread record (struct ORXOsapiContextTss, header-less, zero-filled):
 * touched only by its own thread, except its list links, which change under
 * the mutex. Records of tracked threads (workers) are freed by the last
 * disable; untracked threads (those started by the thread module) rely on
 * the slot's thread-exit destructor, or on finalizeContextTss.
 *
 * Lifecycle: enable -> assertContextTss (per thread, per index) -> ...
 *            -> finalizeContextTss or thread exit -> disable.
 */
#include "osapi/context/Context.h"

#include <atomic>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h"
#include "osapi/thread/Tss.h"

namespace {

// The count and the enabled flag are separate because the count rises at the start of enable,
// before the slot and mutex exist. The flag is set last and cleared first, so threads test the
// flag and not the count.
struct ContextSupport {
    std::atomic<int32_t> enableCount;
    std::atomic<int32_t> enabled;
    std::atomic<int32_t> slot;
    struct ORXOsapiThreadTssFactory *factory;
    int32_t factoryGiven;
    int32_t slotHasDestructor;
    struct ORXOsapiContextTss *head; /* tracked list, under mutex */
    struct ORXOsapiContextTss *tail;
    struct ORXOsapiSemaphore *mutex;
};

ContextSupport g_support = {{0}, {0}, {-1}, nullptr, 0, 0, nullptr, nullptr, nullptr};

// Both tests are needed: disable clears the flag and then takes the slot away in two steps, and a
// reader may come in between.
bool supportOn() noexcept
{
    return g_support.enabled.load(std::memory_order_acquire) != 0 &&
           ORXOsapiThread_isTssKeyValid(g_support.slot.load(std::memory_order_acquire));
}

/* The calling thread's record; errno (the socket layer's last error on this
 * platform) is kept across the lookup. */
struct ORXOsapiContextTss *readRecord() noexcept
{
    const int savedErrno = errno;
    struct ORXOsapiContextTss *record =
        (struct ORXOsapiContextTss *)ORXOsapiThread_getTss(g_support.slot.load(std::memory_order_acquire));
    errno = savedErrno;
    return record;
}

// Takes null because freeRecord passes every index, used or not. The context came from the
// allocator with a header and its two arrays from the header-less one, so each must go back
// through the matching free. The resources that the entries point to belong to whoever pushed them
// and are left alone.
void freeContext(struct ORXOsapiContext *context) noexcept
{
    if (context == nullptr) {
        return;
    }
    ORXOsapiHeap_freeWithoutHeapHeader(context->entries);
    ORXOsapiHeap_freeWithoutHeapHeader(context->text);
    ORXOsapiHeap_free(context);
}

// Does not touch the list: the caller has either unlinked the record already or, as disable does,
// is dropping the whole list.
void freeRecord(struct ORXOsapiContextTss *record) noexcept
{
    for (int i = 0; i < ORX_OSAPI_CONTEXT_INDEX_COUNT; ++i) {
        freeContext(record->contexts[i]);
        record->contexts[i] = nullptr;
    }
    ORXOsapiHeap_freeWithoutHeapHeader(record);
}

/* Under the mutex. */
bool isTracked(const struct ORXOsapiContextTss *record) noexcept
{
    // The first record has no prev, so it is recognised by being the head. In a list A, B the
    // record B is found through its prev and A through g_support.head; an untracked record matches
    // neither.
    return record->prev != nullptr || g_support.head == record;
}

/* Under the mutex. */
void unlinkRecord(struct ORXOsapiContextTss *record) noexcept
{
    // An untracked record has null links, so without this return the branches below would set both
    // head and tail to null and lose every tracked record.
    if (!isTracked(record)) {
        return;
    }
    if (record->prev != nullptr) {
        record->prev->next = record->next;
    } else {
        g_support.head = record->next;
    }
    if (record->next != nullptr) {
        record->next->prev = record->prev;
    } else {
        g_support.tail = record->prev;
    }
    // With its links cleared, and no longer the head, the record counts as untracked from here on.
    record->next = nullptr;
    record->prev = nullptr;
}

// Also fails when there is no mutex, so callers handle missing and failing locks in the same way.
// Call giveMutex only after this returned true.
bool takeMutex() noexcept
{
    return g_support.mutex != nullptr &&
           ORXOsapiSemaphore_take(g_support.mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

// A failed give is only logged, under the name of the calling method; the callers carry on with
// their work.
void giveMutex(const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(g_support.mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

/* Unlinks (when tracked) and frees a thread's record with its contexts. */
void releaseRecord(struct ORXOsapiContextTss *record, const char *method) noexcept
{
    // Only the unlinking needs the mutex. Once off the list the record can't be reached by the
    // walk in disable, so it is freed after the mutex is given back.
    if (takeMutex()) {
        unlinkRecord(record);
        giveMutex(method);
    } else {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   method, ORX_LOG_MUTEX_TAKE_FAILURE);
        /* A record still linked into the list must not be freed under it. */
        if (record->prev != nullptr || record->next != nullptr || g_support.head == record) {
            // The record stays allocated and linked, which leaves it to the list walk of the last
            // disable.
            return;
        }
    }
    freeRecord(record);
}

/* Thread-exit destructor of the slot. */
void onThreadExit(void *value) noexcept
{
    // The last disable clears the flag before it frees the tracked records, so a destructor that
    // runs after that point must not free the same record a second time.
    if (value == nullptr || g_support.enabled.load(std::memory_order_acquire) == 0) {
        return;
    }
    releaseRecord((struct ORXOsapiContextTss *)value, "ORXOsapiContextSupport_onThreadExit");
}

bool validIndex(int32_t index) noexcept { return index >= 0 && index < ORX_OSAPI_CONTEXT_INDEX_COUNT; }

const struct ORXOsapiRemoteContextEntry *remoteTop(const struct ORXOsapiContext *context) noexcept
{
    // A depth above the capacity means that the top entry was counted but never stored, so its
    // index would lie outside the array. With the remote capacity of 1, depth 1 reads entries[0]
    // and depth 2 gives null.
    if (context == nullptr || context->depth == 0 || context->depth > context->capacity ||
        context->entries == nullptr) {
        return nullptr;
    }
    return (const struct ORXOsapiRemoteContextEntry *)context->entries[context->depth - 1].resource;
}

/* Bounded formatting: the length, or -1 when the text does not fit. */
int32_t fitOrFail(int written, size_t size) noexcept
{
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // size is already a cut text. For "shmem", a size of 6 returns 5 and a size of 5 returns -1.
    if (written < 0 || (size_t)written >= size) {
        return -1;
    }
    return written;
}

} // namespace

extern "C" {

// Returns 1 on success and 0 on failure. Only the call that raises the count from 0 does the
// set-up; further calls just add to the count, and their factory argument is ignored. Each
// successful call needs its own disable.
int32_t ORXOsapiContextSupport_enable(struct ORXOsapiThreadTssFactory *factory) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiContextSupport_enable";
    if (g_support.enableCount.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return 1;
    }

    g_support.slot.store(-1, std::memory_order_relaxed);
    g_support.factoryGiven = factory != nullptr;
    g_support.factory = factory != nullptr ? factory : ORXOsapiThread_createTssFactory();

    int32_t slot = -1;
    g_support.slotHasDestructor = ORXOsapiThread_tssDestructorsAreEnabled();
    // Without destructor support nothing is freed by the slot at thread exit, so an untracked
    // thread then has to call finalizeContextTss itself.
    const int32_t created = g_support.slotHasDestructor
                                ? ORXOsapiThread_createKeyWithDtor(&slot, g_support.factory, onThreadExit)
                                : ORXOsapiThread_createKey(&slot);
    if (!created) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Context TSS key");
        // Disable takes back the count raised above. The slot is still -1 and the mutex null at
        // this point, so it skips both the key deletion and the list walk.
        ORXOsapiContextSupport_disable();
        return 0;
    }

    g_support.head = nullptr;
    g_support.tail = nullptr;
    /* The mutex lives as long as the support; with heap monitoring on it is
     * made while monitoring is paused so that it is never a recorded block
     * (monitoring enables context support after raising its flag, and
     * disables it before checking that no recorded block is left). */
    struct ORXOsapiHeapMonitor *monitor = zeph::osapi::detail::g_heapState.monitor.load(std::memory_order_acquire);
    const zeph::osapi::detail::HeapMonitorOps *monitorOps =
        zeph::osapi::detail::g_heapState.monitorOps.load(std::memory_order_acquire);
    const bool canPause = monitor != nullptr && monitorOps != nullptr && monitorOps->setPaused != nullptr;
    // The -1 stands for "no monitor to pause" and keeps the resume step below from running.
    const int32_t wasPaused = canPause ? monitorOps->setPaused(monitor, 1) : -1;
    g_support.mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    // Monitoring resumes only if it was running before; a pause that somebody else had already set
    // stays in force.
    if (canPause && wasPaused == 0) {
        monitorOps->setPaused(monitor, 0);
    }
    if (g_support.mutex == nullptr) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Context mutex");
        // The slot is stored just so that disable can find the key and delete it. The enabled flag
        // is still 0, so supportOn keeps threads from using it.
        g_support.slot.store(slot, std::memory_order_release);
        ORXOsapiContextSupport_disable();
        return 0;
    }
    // The order matters: the flag is released last, so a thread that reads it as 1 also sees the
    // slot, the empty list and the mutex written before it.
    g_support.slot.store(slot, std::memory_order_release);
    g_support.enabled.store(1, std::memory_order_release);
    return 1;
}

// Returns -1 for a call too many, the count before the call while other users remain, and 0 after
// the teardown. After two enables, the first disable returns 2, the second returns 0 and a third
// returns -1. Untracked records are not on the list walked here, so their threads must have
// released them before the last call.
int32_t ORXOsapiContextSupport_disable(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiContextSupport_disable";
    const int32_t before = g_support.enableCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) {
        // Puts the count back to where it was. If it stayed at -1, the next enable would not see 0
        // and would return 1 without setting anything up.
        g_support.enableCount.fetch_add(1, std::memory_order_acq_rel);
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                        METHOD_NAME, ORX_LOG_PRECONDITION_TEMPLATE,
                        "ORXOsapiContextSupport_disable should not be called more times than "
                        "ORXOsapiContextSupport_enable");
        return -1;
    }
    if (before > 1) {
        return before;
    }

    // The flag goes first so that new lookups stop before the slot is withdrawn and the key
    // deleted.
    g_support.enabled.store(0, std::memory_order_release);
    const int32_t slot = g_support.slot.exchange(-1, std::memory_order_acq_rel);
    // The key goes before the records do, so that the slot no longer leads to a record freed
    // below. A failed deletion is logged and the teardown continues.
    if (ORXOsapiThread_isTssKeyValid(slot) && !ORXOsapiThread_deleteKey(g_support.factory, slot)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "context support tss key");
    }
    g_support.factory = nullptr;
    g_support.factoryGiven = 0;

    // The mutex is null when enable failed before creating it; no record can have been linked in
    // that case.
    if (g_support.mutex != nullptr) {
        if (takeMutex()) {
            struct ORXOsapiContextTss *record = g_support.head;
            while (record != nullptr) {
                // The link is read first because freeRecord releases the memory that holds it.
                // Records are not unlinked one by one, as head and tail are reset after the loop.
                struct ORXOsapiContextTss *next = record->next;
                freeRecord(record);
                record = next;
            }
            g_support.head = nullptr;
            g_support.tail = nullptr;
            giveMutex(METHOD_NAME);
        } else {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                       METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
        }
        ORXOsapiSemaphore_delete(g_support.mutex);
        g_support.mutex = nullptr;
    }
    return 0;
}

// Makes sure that the calling thread has a context at this index. A return of 1 does not promise a
// record: with support off, or lost during the call, it is still 1 and *tssOut is null, so callers
// must test the pointer. Only a bad index or a failed allocation, lock or association gives 0.
int32_t ORXOsapiContextSupport_assertContextTss(struct ORXOsapiContextTss **tssOut, int32_t index, int32_t track,
                                                uint32_t capacity, int32_t withText) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiContextSupport_assertContextTss";
    if (tssOut != nullptr) {
        *tssOut = nullptr;
    }
    if (!supportOn()) {
        return 1;
    }
    if (!validIndex(index)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_BAD_PARAMETER_s, "index");
        return 0;
    }
    struct ORXOsapiContextTss *record = readRecord();
    // An existing context is kept as it is, with its entries and depth; the capacity, text and
    // track arguments of this call then have no effect.
    if (record != nullptr && record->contexts[index] != nullptr) {
        if (tssOut != nullptr) {
            *tssOut = record;
        }
        return 1;
    }

    struct ORXOsapiContext *context = (struct ORXOsapiContext *)ORXOsapiHeap_malloc(sizeof(struct ORXOsapiContext));
    if (context == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "context");
        return 0;
    }
    context->capacity = capacity;
    context->depth = 0;
    context->categoryFlags = 0;
    // Both pointers are cleared before the allocations so that freeContext, on the failure path,
    // never reads an unset one.
    context->text = nullptr;
    context->entries = nullptr;
    size_t entriesSize = 0;
    // The tests run in order: the product is checked and stored before it is used as a size. For
    // example, 32 entries of 24 bytes (64-bit) take 768 bytes. A capacity of 0 leaves entries
    // null, which is valid because pushEntry then only counts.
    if (__builtin_mul_overflow((size_t)capacity, sizeof(struct ORXOsapiContextEntry), &entriesSize) ||
        (capacity > 0 && (context->entries = (struct ORXOsapiContextEntry *)ORXOsapiHeap_mallocWithoutHeapHeader(
                              entriesSize)) == nullptr) ||
        (withText &&
         (context->text = (char *)ORXOsapiHeap_mallocWithoutHeapHeader(ORX_OSAPI_CONTEXT_TEXT_SIZE)) == nullptr)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "context");
        freeContext(context);
        return 0;
    }

    // Only a result of 1 hands the context over to the record. After 0 or 2 it still belongs to
    // this function and must be freed here.
    const int32_t associated = ORXOsapiContext_associateThread(&record, index, context, track);
    if (associated == 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "associate the context to the thread");
        freeContext(context);
        return 0;
    }
    // Support going away while a thread starts is not treated as an error of the caller, hence 1
    // with *tssOut left null.
    if (associated == 2) {
        freeContext(context);
        return 1;
    }
    if (tssOut != nullptr) {
        *tssOut = record;
    }
    return 1;
}

// Attaches a context to the calling thread's record, creating the record on first use. Returns 1
// when the record has taken ownership, 0 on an error and 2 when support is off or the slot can't
// be set; after 0 and 2 the caller keeps the context. The track argument counts only when the
// record is created, so a thread keeps its first choice for all its indexes.
int32_t ORXOsapiContext_associateThread(struct ORXOsapiContextTss **tssOut, int32_t index,
                                        struct ORXOsapiContext *context, int32_t track) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiContext_associateThread";
    static const char *const RACE_TEXT =
        "Unexpected value of the Context TSS Key. This could mean that this thread was created "
        "at the same time you are destroying the VIRAredirEzuvaridodoDerozar.";
    if (!supportOn()) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_CONTEXT,
                        nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", RACE_TEXT);
        return 2;
    }
    if (!validIndex(index)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_BAD_PARAMETER_s, "index");
        return 0;
    }

    struct ORXOsapiContextTss *record = readRecord();
    if (record != nullptr) {
        // A different context at this index is replaced and freed, so pointers to it become
        // invalid. Passing the one already attached must not free it, as it is stored again below.
        if (record->contexts[index] != context) {
            freeContext(record->contexts[index]);
            record->contexts[index] = nullptr;
        }
    } else {
        // The new record relies on being zero-filled: null links mark it as untracked, and null
        // contexts let freeRecord run on it before anything is attached.
        record = (struct ORXOsapiContextTss *)ORXOsapiHeap_mallocWithoutHeapHeader(sizeof(struct ORXOsapiContextTss));
        if (record == nullptr) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                       METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "context thread record");
            return 0;
        }
        if (track) {
            if (!takeMutex()) {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT,
                           nullptr, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
                // Neither the list nor the slot knows the record yet, so it can be freed directly
                // without releaseRecord.
                ORXOsapiHeap_freeWithoutHeapHeader(record);
                return 0;
            }
            // Appends at the tail; the first record of an empty list becomes head as well.
            record->prev = g_support.tail;
            if (g_support.tail != nullptr) {
                g_support.tail->next = record;
            } else {
                g_support.head = record;
            }
            g_support.tail = record;
            giveMutex(METHOD_NAME);
        }
        if (!ORXOsapiThread_setTss(g_support.slot.load(std::memory_order_acquire), record)) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_CONTEXT,
                            nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", RACE_TEXT);
            // The record may already be on the list, so it goes through releaseRecord, which
            // unlinks it if needed. The caller's context is not in it yet and is therefore not
            // freed along with it.
            releaseRecord(record, METHOD_NAME);
            return 2;
        }
    }
    // Stored only after every step that can fail, which is what keeps ownership with the caller on
    // the paths above.
    record->contexts[index] = context;
    if (tssOut != nullptr) {
        *tssOut = record;
    }
    return 1;
}

// Frees all contexts of the calling thread at once, whatever their index. Does nothing when
// support is off or the thread has no record, so a second call has no effect.
void ORXOsapiContextSupport_finalizeContextTss(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiContextSupport_finalizeContextTss";
    if (!supportOn()) {
        return;
    }
    struct ORXOsapiContextTss *record = readRecord();
    if (record == nullptr) {
        return;
    }
    // The slot is emptied before the record is freed, so that neither a later lookup nor the
    // thread-exit destructor meets a dangling pointer. If that fails, the record is kept because
    // the slot still refers to it.
    if (!ORXOsapiThread_setTss(g_support.slot.load(std::memory_order_acquire), nullptr)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "thread-specific storage (TSS) to NULL");
        return;
    }
    releaseRecord(record, METHOD_NAME);
}

// Null covers a bad index, support being off, a thread without a record and an index not set up;
// pushEntry and popEntry accept it. The pointer is good only until the context is replaced or the
// record freed.
struct ORXOsapiContext *ORXOsapiContextSupport_getContext(int32_t index) noexcept
{
    if (!validIndex(index) || !supportOn()) {
        return nullptr;
    }
    struct ORXOsapiContextTss *record = readRecord();
    return record != nullptr ? record->contexts[index] : nullptr;
}

int32_t ORXOsapiContextSupport_getTssKey(void) noexcept
{
    if (g_support.enabled.load(std::memory_order_acquire) == 0) {
        return -1;
    }
    return g_support.slot.load(std::memory_order_acquire);
}

// The result may be above the capacity and must not be used as an array index unchecked: 33 pushes
// on a context of 32 give 33.
uint32_t ORXOsapiContext_getDepth(int32_t index) noexcept
{
    const struct ORXOsapiContext *context = ORXOsapiContextSupport_getContext(index);
    return context != nullptr ? context->depth : 0;
}

// Having no entry is checked before the buffer, so it gives 0 even for a null buffer. A complete
// text has 35 characters, four groups of eight digits and three dots, and so needs a size of at
// least 36.
int32_t ORXOsapiRemoteContext_getGuidStringFromContext(const struct ORXOsapiContext *context, char *buffer,
                                                       size_t size) noexcept
{
    const struct ORXOsapiRemoteContextEntry *entry = remoteTop(context);
    if (entry == nullptr) {
        return 0;
    }
    if (buffer == nullptr) {
        return -1;
    }
    /* 0x1C1: the object id of a participant. */
    return fitOrFail(snprintf(buffer, size, "%08X.%08X.%08X.%08X", entry->guidPrefix[0], entry->guidPrefix[1],
                              entry->guidPrefix[2], 0x1C1u),
                     size);
}

int32_t ORXOsapiRemoteContext_getIpStringFromContext(const struct ORXOsapiContext *context, char *buffer,
                                                     size_t size) noexcept
{
    static const unsigned char zeros[16] = {0};
    static const unsigned char shmem[8] = {'s', 'h', 'm', 'e', 'm', 0, 0, 0};
    const struct ORXOsapiRemoteContextEntry *entry = remoteTop(context);
    if (entry == nullptr) {
        return 0;
    }
    const unsigned char *a = entry->address;
    // An address of sixteen zero bytes counts as not set and gives 0, just like a missing entry.
    if (memcmp(a, zeros, 16) == 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return -1;
    }
    // Two layouts hold an IPv4 address in the last four bytes: twelve zero bytes before it, or ten
    // zero bytes and then FF FF (the IPv4-mapped form of IPv6). Both print as dotted decimal.
    const bool compatible = memcmp(a, zeros, 12) == 0;
    const bool mapped = memcmp(a, zeros, 8) == 0 && a[8] == 0 && a[9] == 0 && a[10] == 0xFF && a[11] == 0xFF;
    if (compatible || mapped) {
        return fitOrFail(snprintf(buffer, size, "%u.%u.%u.%u", a[12], a[13], a[14], a[15]), size);
    }
    // The tail must be zero too, so an IPv6 address that merely begins with these bytes is still
    // printed in hexadecimal.
    if (memcmp(a, shmem, 8) == 0 && memcmp(a + 8, zeros, 8) == 0) {
        return fitOrFail(snprintf(buffer, size, "shmem"), size);
    }
    // Groups are written in full without shortening runs of zeros, so the text is always 39
    // characters long and needs a size of at least 40.
    return fitOrFail(snprintf(buffer, size,
                              "%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:"
                              "%02X%02X",
                              a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                              a[14], a[15]),
                     size);
}

// A result of 0 can mean either no readable entry or a stored port of 0.
int32_t ORXOsapiRemoteContext_getPortFromContext(const struct ORXOsapiContext *context) noexcept
{
    const struct ORXOsapiRemoteContextEntry *entry = remoteTop(context);
    return entry != nullptr ? entry->port : 0;
}

} /* extern "C" */
