/* Queries of local endpoints that the API layer calls besides reading and
 * writing data. Built so far: the instance lookup of a writer and its
 * durable-subscription information. Each operation reaches the writer's row
 * as the other writer operations do (the worker's cursor on
 * "pres psWriter", the handle's weak reference, the row's area) and logs a
 * failure to reach it at ERROR.
 */
#ifndef pres_psService_PsEndpointQuery_h
#define pres_psService_PsEndpointQuery_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

struct PRESPsWriter;
struct VRAKWorker;

/* *handle: the handle of the writer's registered instance of the sample, or
 * the nil handle. Only writers of a keyed entity kind (2, 7, 11, 14, 61)
 * look: their type's key kind 1 (GUID key: the sample's first 16 bytes are
 * the key) or 2 (user key: the key hash is computed from the sample); key
 * kind 0 gives nil, any other kind gives nil and logs "keyKind". A writer
 * that is not enabled gives nil (logged). */
ORXDllExport void PRESPsWriter_lookupInstance(struct PRESPsWriter *writer, const void *sample,
                                              struct PRESInstanceHandle *handle,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* *info: the address, inside the writer history, of the information record
 * of the durable subscription of that name, or none when no durable
 * subscription has it (still a success). The address stays valid while the
 * history keeps that subscription. 0 when the writer cannot be reached or
 * is not enabled, or the history fails (logged). */
ORXDllExport int32_t PRESPsWriter_getDurableSubscriptionInfo(struct PRESPsWriter *writer, void **info, const char *name,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointQuery_h */
