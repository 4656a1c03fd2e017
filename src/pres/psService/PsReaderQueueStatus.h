/* The counters of a local reader's queue (its own, or a topic query's)
 * and of one remote writer's queue in it. */
#ifndef pres_psService_PsReaderQueueStatus_h
#define pres_psService_PsReaderQueueStatus_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* Fills status for the queue named by topicQueryGuid (all zero: the
 * reader's own). A keyed reader's collator gives its entry-list sample
 * count, held sample count, counted sample count and whether the purge of
 * not-alive remote writers is scheduled; a queue without key gives its
 * polled (committed) sample count, reserved sample count and sample count,
 * and leaves status[3] alone. 1, or 0 (logged) when the reader is gone or
 * no such queue exists. */
ORXDllExport int32_t PRESPsReader_getReaderQueueStatus(struct PRESPsReader *reader,
                                                       const struct MIGRtpsGuid *topicQueryGuid, int32_t status[4],
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills status with the charged and queued sample counts of the queue of
 * remoteWriterGuid (active or inactive) in the queue named by
 * topicQueryGuid; read inside the reader row's area. 1, or 0 (logged
 * "remote writer queue") when the reader is gone or either queue is not
 * found. */
ORXDllExport int32_t PRESPsReader_getRemoteWriterQueueStatus(struct PRESPsReader *reader,
                                                             const struct MIGRtpsGuid *topicQueryGuid,
                                                             const struct MIGRtpsGuid *remoteWriterGuid,
                                                             int32_t status[2], struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderQueueStatus_h */
