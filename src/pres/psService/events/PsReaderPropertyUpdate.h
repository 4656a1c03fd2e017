/* What an accepted property change of an enabled local reader hands on to
 * what enabling built from the old values: the reader queue or collator
 * (minimum separation, data lifecycle), the read, query and index
 * conditions that follow the queue's states, and the protocol readers.
 *
 *     PRESPsService_setLocalEndpointProperty
 *         -> record copy
 *         -> PRESPsService_updateReaderQueueSettings   (this file)
 *         -> PRESPsService_updateReaderProtocol        (this file)
 *
 * Locks: the caller holds the service's area and the reader's row area
 * (which the queue, collator and conditions share). */
#ifndef pres_psService_PsReaderPropertyUpdate_h
#define pres_psService_PsReaderPropertyUpdate_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceReaderRW;
struct VRAKWorker;

/* The queue (unkeyed kinds) or collator takes the record's minimum
 * separation and reader data lifecycle at the facade clock's now (a
 * lifecycle change may purge); then every condition of the reader follows
 * the queue's states. */
ORXDllExport void PRESPsService_updateReaderQueueSettings(struct PRESPsService *service,
                                                          struct PRESPsServiceReaderRW *readerRW,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The protocol readers take the record's entry ports, multicast locator,
 * simulated loss and reliable-protocol settings: the reliable reader (and
 * its best-effort companion when it has one), or the best-effort reader;
 * an anonymous reader's anonymous protocol reader too. Only the protocol
 * readers the reader has are called. 0 (logged) when one refuses. */
ORXDllExport int32_t PRESPsService_updateReaderProtocol(struct PRESPsService *service,
                                                        struct PRESPsServiceReaderRW *readerRW,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderPropertyUpdate_h */
