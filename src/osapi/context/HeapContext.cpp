/* The heap context: merging a thread's heap-context entries, and the test
 * scope that labels allocations while heap monitoring is on.
 *
 * The test entry is one process-wide record, created by the first enter and
 * freed by finalizeTestSupport; each enter relabels and pushes it on the
 * calling thread's heap context, each leave pops it. It is meant for
 * single-threaded test code.
 */
#include "osapi/context/HeapContext.h"

#include <atomic>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"

namespace {

std::atomic<struct ORXOsapiHeapContextEntry *> g_testEntry{nullptr};

bool heapMonitoringOn() noexcept { return ORXOsapiHeap_isMonitoringEnabled() != 0; }

} // namespace

extern "C" {

int32_t ORXOsapiHeapContext_mergeEntries(struct ORXOsapiHeapContextEntry *out) noexcept
{
    const struct ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP);
    if (context == nullptr || out == nullptr) {
        return 0;
    }
    memset(out, 0, sizeof(*out));
    const uint32_t count = context->depth < context->capacity ? context->depth : context->capacity;
    for (uint32_t i = 0; i < count; ++i) {
        const struct ORXOsapiHeapContextEntry *entry =
            (const struct ORXOsapiHeapContextEntry *)context->entries[i].resource;
        if (entry == nullptr) {
            continue;
        }
        /* The pool values describe one pool and so travel together. */
        if (entry->poolAlloc != 0) {
            out->poolAlloc = entry->poolAlloc;
            out->poolBufferCount = entry->poolBufferCount;
            out->poolBufferSize = entry->poolBufferSize;
        }
        if (entry->topicName != nullptr) {
            out->topicName = entry->topicName;
        }
        if (entry->functionName != nullptr) {
            out->functionName = entry->functionName;
        }
    }
    return 1;
}

void ORXOsapiHeapContextScope_enterTestFunction(const char *label) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeapContextScope_enterTestFunction";
    if (!heapMonitoringOn()) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_ANY_s, "heap monitoring not enabled");
        return;
    }
    struct ORXOsapiContextTss *tss = nullptr;
    if (!ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_HEAP, 1, ORX_OSAPI_CONTEXT_HEAP_CAPACITY,
                                                 0)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Heap Context TSS");
        return;
    }
    struct ORXOsapiHeapContextEntry *entry = g_testEntry.load(std::memory_order_acquire);
    if (entry == nullptr) {
        /* Header-less: the label record must not be recorded by the very
         * monitoring it labels. */
        entry = (struct ORXOsapiHeapContextEntry *)ORXOsapiHeap_mallocWithoutHeapHeader(
            sizeof(struct ORXOsapiHeapContextEntry));
        if (entry == nullptr) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                       METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                       (int)sizeof(struct ORXOsapiHeapContextEntry));
            return;
        }
        struct ORXOsapiHeapContextEntry *expected = nullptr;
        if (!g_testEntry.compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) {
            ORXOsapiHeap_freeWithoutHeapHeader(entry);
            entry = expected;
        }
    }
    entry->functionName = label;
    ORXOsapiContext_pushEntry(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP), entry);
}

void ORXOsapiHeapContextScope_leaveTestFunction(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeapContextScope_leaveTestFunction";
    struct ORXOsapiHeapContextEntry *entry = g_testEntry.load(std::memory_order_acquire);
    struct ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP);
    if (entry == nullptr || entry->functionName == nullptr || context == nullptr || context->depth == 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_ANY_s, "enterTestFunction must be called before leaveTestFunction");
        return;
    }
    ORXOsapiContext_popEntry(context);
    entry->functionName = nullptr;
}

void ORXOsapiHeapContextScope_finalizeTestSupport(void) noexcept
{
    ORXOsapiHeap_freeWithoutHeapHeader(g_testEntry.exchange(nullptr, std::memory_order_acq_rel));
}

} /* extern "C" */
