/* The activity context: the entities and operations a thread is working on,
 * printed in every advanced-logger line.
 *
 * Each entry points to an activity resource (kind, format, parameters) owned
 * by the module that pushed it. The text form joins the entries with "|",
 * leaves out entries that repeat the previous one of their kind, prints
 * nested names relative to the enclosing one and filters entity attributes
 * through the attribute mask:
 *
 *     Participant|Publisher
 *     0x01010101,0x02020202,0x03030303:0x000001C1{Type=Foo,Domain=3}|:0x00000102
 *
 * A GUID parameter ("%g") is the address of four 32-bit words (host,
 * application, instance, object id).
 */
#ifndef osapi_context_ActivityContext_h
#define osapi_context_ActivityContext_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/context/Context.h"

/* Resource kinds. */
#define ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED 0
#define ORX_OSAPI_ACTIVITY_KIND_NAME 1          /* printed relative to the previous name */
#define ORX_OSAPI_ACTIVITY_KIND_FILTERED 2      /* attribute filtering */
#define ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED 3 /* starts with a GUID; attribute filtering */
#define ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT 4    /* the format printed as it is */
#define ORX_OSAPI_ACTIVITY_KIND_FORMATTED 5     /* no attribute filtering */

/* Attribute-mask bit selecting full GUIDs; the other bits are those of
 * ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_BIT_ARRAY. */
#define ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_FULL_GUID 0x1u
#define ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_MASK_DEFAULT 0x3Fu

ORX_EXTERN_C_BEGIN

struct ORXOsapiActivityContextResource {
    int32_t kind;
    const char *format;
    /* Kinds 2, 3, 5: uint64_t slots filled by ORXOsapiActivityContext_getParamList.
     * Kind 1: the resource's name string itself. */
    const void *params;
};

/* Formats the API library uses for activity resources. */
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_TO_TY_KI_DO_ssssd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_g[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_DO_gd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_NA_DO_gsd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_DO_gsd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_TOPIC_KI_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_TO_TY_DO_gsssd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_TO_TY_KI_DO_gssd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_ID_RECEIVE_gsg[1];

/* The attribute filter: attribute texts (ending with an empty string) and
 * their attribute-mask bits, in the same order. */
extern ORXDllVariable const char *const ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_FORMAT_ARRAY[6];
extern ORXDllVariable const uint32_t ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_BIT_ARRAY[5];

/* Writes the calling thread's activity context as text; a text that does not
 * fit is shown as ".." and its end. Returns the full text's length, 0 without
 * a context or entries. */
ORXDllExport uint32_t ORXOsapiActivityContext_getString(char *buffer, size_t size) ORX_NOEXCEPT;
/* Stores one value per conversion of format into params from *index on.
 * Returns 1, or 0 (index restored) when the array is full. */
ORXDllExport int32_t ORXOsapiActivityContext_getParamList(uint64_t *params, int32_t *index, int32_t capacity,
                                                          const char *format, ...) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiActivityContext_setAttributeMask(uint32_t mask) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* Entering and leaving an activity on the calling thread (no effect while
 * context support is off or the thread has no activity context). */
static inline void ORXOsapiActivityContext_enter(const struct ORXOsapiActivityContextResource *resource)
{
    ORXOsapiContext_pushEntry(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), resource);
}

static inline void ORXOsapiActivityContext_leave(void)
{
    ORXOsapiContext_popEntry(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY));
}

/* The same pair for a scope that looks the thread's context up once: enter
 * returns the context it pushed on (null while context support is off or
 * the thread has none), and leaving pops from that context, so that an
 * entry pushed is the one popped even when context support changes in
 * between. */
static inline struct ORXOsapiContext *
ORXOsapiActivityContext_enterScope(const struct ORXOsapiActivityContextResource *resource)
{
    struct ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    ORXOsapiContext_pushEntry(context, resource);
    return context;
}

static inline void ORXOsapiActivityContext_leaveScope(struct ORXOsapiContext *context)
{
    ORXOsapiContext_popEntry(context);
}

/* Adds log categories (ORX_LOG_CATEGORY_* bits) to an activity context for
 * the length of one step: context is the worker's, or null for the calling
 * thread's (none while per-thread contexts are off). Returns the context
 * changed (null when there is none) and stores its previous flags in
 * *previous; hand both to ORXOsapiActivityContext_restoreCategories when the
 * step ends, on every path. */
static inline struct ORXOsapiContext *ORXOsapiActivityContext_addCategories(struct ORXOsapiContext *context,
                                                                            uint32_t categories, uint32_t *previous)
{
    if (context == NULL) context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    *previous = context != NULL ? context->categoryFlags : 0;
    if (context != NULL) context->categoryFlags |= categories;
    return context;
}

static inline void ORXOsapiActivityContext_restoreCategories(struct ORXOsapiContext *context, uint32_t previous)
{
    if (context != NULL) context->categoryFlags = previous;
}

#endif /* osapi_context_ActivityContext_h */
