/* Per-thread contexts: small stacks that say what a thread is doing.
 *
 * Each thread can carry three contexts, by index: the activity context (the
 * entities and operations being worked on; printed by the advanced logger and
 * carrying activity categories), the heap context (labels attached to heap
 * allocations while heap monitoring is on) and the remote context (the peer a
 * received message came from). Support is switched on for the process:
 *
 *     ORXOsapiContextSupport_enable(NULL);          // counted
 *     struct ORXOsapiContextTss *tss = NULL;
 *     ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
 *                                             ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1);
 *     ... push / pop entries, ORXOsapiActivityContext_getString(...) ...
 *     ORXOsapiContextSupport_finalizeContextTss();  // or at thread exit
 *     ORXOsapiContextSupport_disable();             // the last call tears down
 *
 * A context's depth may exceed its capacity: the entries beyond capacity are
 * counted but not stored (and not shown).
 */
#ifndef osapi_context_Context_h
#define osapi_context_Context_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "osapi/OsapiLog.h"

/* Context indexes of a thread's record. */
#define ORX_OSAPI_CONTEXT_INDEX_ACTIVITY 0
#define ORX_OSAPI_CONTEXT_INDEX_HEAP 1
#define ORX_OSAPI_CONTEXT_INDEX_REMOTE 2
#define ORX_OSAPI_CONTEXT_INDEX_COUNT 3

/* Capacities used for the three kinds. */
#define ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY 32
#define ORX_OSAPI_CONTEXT_HEAP_CAPACITY 32
#define ORX_OSAPI_CONTEXT_REMOTE_CAPACITY 1

/* Characters of the text buffer of a context created with text. */
#define ORX_OSAPI_CONTEXT_TEXT_SIZE 512

ORX_EXTERN_C_BEGIN

struct ORXOsapiThreadTssFactory;

struct ORXOsapiContextEntry {
    const void *resource; /* activity resource, heap- or remote-context entry */
    char *textEnd;        /* end of this entry's text in the context's buffer; null until built */
    int32_t duplicate;    /* 1 when the entry repeats the previous one of its kind */
};

struct ORXOsapiContext {
    struct ORXOsapiContextEntry *entries; /* capacity entries, header-less */
    uint32_t capacity;
    uint32_t depth;         /* entries pushed; may exceed capacity */
    char *text;             /* ORX_OSAPI_CONTEXT_TEXT_SIZE characters, or null */
    uint32_t categoryFlags; /* ORX_LOG_CATEGORY_* bits */
};

/* One per thread, in the context support's storage slot. */
struct ORXOsapiContextTss {
    struct ORXOsapiContextTss *next; /* tracked list */
    struct ORXOsapiContextTss *prev;
    struct ORXOsapiContext *contexts[ORX_OSAPI_CONTEXT_INDEX_COUNT];
};

/* The resource of a remote-context entry: the peer a message came from. */
struct ORXOsapiRemoteContextEntry {
    uint32_t guidPrefix[3];
    unsigned char address[16]; /* IPv4 addresses in the last four bytes */
    int32_t port;
};

/* Support. */
ORXDllExport int32_t ORXOsapiContextSupport_enable(struct ORXOsapiThreadTssFactory *factory) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiContextSupport_disable(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiContextSupport_assertContextTss(struct ORXOsapiContextTss **tssOut, int32_t index,
                                                             int32_t track, uint32_t capacity,
                                                             int32_t withText) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiContext_associateThread(struct ORXOsapiContextTss **tssOut, int32_t index,
                                                     struct ORXOsapiContext *context, int32_t track) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiContextSupport_finalizeContextTss(void) ORX_NOEXCEPT;
ORXDllExport struct ORXOsapiContext *ORXOsapiContextSupport_getContext(int32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiContextSupport_getTssKey(void) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiContext_getDepth(int32_t index) ORX_NOEXCEPT;

/* Remote context: each reads the top entry (at depth - 1) of the context
 * given, and gives 0 when the context is null, empty or deeper than its
 * capacity. The string forms return -1 when the text does not fit. */
ORXDllExport int32_t ORXOsapiRemoteContext_getGuidStringFromContext(const struct ORXOsapiContext *context, char *buffer,
                                                                    size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiRemoteContext_getIpStringFromContext(const struct ORXOsapiContext *context, char *buffer,
                                                                  size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiRemoteContext_getPortFromContext(const struct ORXOsapiContext *context) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* Pushing and popping an entry, as the modules that own the activities do it
 * inline: with a context present the entry at depth (below capacity) gets the
 * resource; depth grows in every case. */
static inline void ORXOsapiContext_pushEntry(struct ORXOsapiContext *context, const void *resource)
{
    if (context == NULL) {
        return;
    }
    if (context->depth < context->capacity) {
        context->entries[context->depth].resource = resource;
        context->entries[context->depth].textEnd = NULL;
        context->entries[context->depth].duplicate = 0;
    }
    ++context->depth;
}

static inline void ORXOsapiContext_popEntry(struct ORXOsapiContext *context)
{
    if (context != NULL && context->depth > 0) {
        --context->depth;
    }
}

#endif /* osapi_context_Context_h */
