/* The heap context: labels that heap monitoring attaches to the blocks a
 * thread allocates. Entries are pushed and popped like activity entries; a
 * monitored allocation merges them bottom-up, later entries overriding.
 */
#ifndef osapi_context_HeapContext_h
#define osapi_context_HeapContext_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/context/Context.h"

ORX_EXTERN_C_BEGIN

/* A zero (or null) part means "not set in this entry". */
struct ORXOsapiHeapContextEntry {
    int32_t poolAlloc;       /* non-zero: the allocation is made for a buffer pool */
    int32_t poolBufferCount; /* travels with poolAlloc */
    int32_t poolBufferSize;  /* travels with poolAlloc */
    const char *topicName;
    const char *functionName;
};

/* Merges the calling thread's heap-context entries into *out (which starts
 * all zero). Returns 1, or 0 without a heap context. */
ORXDllExport int32_t ORXOsapiHeapContext_mergeEntries(struct ORXOsapiHeapContextEntry *out) ORX_NOEXCEPT;

/* Test support: label the allocations between enter and leave. */
ORXDllExport void ORXOsapiHeapContextScope_enterTestFunction(const char *label) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeapContextScope_leaveTestFunction(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeapContextScope_finalizeTestSupport(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_context_HeapContext_h */
