/* Commit of the unkeyed reader queue: the rules an entry meets before it
 * joins the polled-entry list (lifespan, incomplete coherent sets,
 * exclusive ownership, time-based filter, destination order by source
 * timestamp, history depth) run inside newData and the commit of a remote
 * writer's list; this header adds what the reader service asks of it. */
#ifndef pres_readerQueue_UnkeyedReaderQueueCommit_h
#define pres_readerQueue_UnkeyedReaderQueueCommit_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

/* How many more messages rwq may send: the smaller of the writer's room
 * (maxSamplesPerRemoteWriter less its reservation) over its largest batch
 * and the queue's room (maxSamples less the reserved samples, plus the
 * polled ones under keep last) over the queue's largest batch; an
 * unlimited room counts as 2147483647. */
ORXDllExport int32_t PRESPsReaderQueue_getFreeCount(const struct PRESPsReaderQueue *queue,
                                                    const struct PRESPsReaderQueueRemoteWriterQueue *rwq) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueCommit_h */
