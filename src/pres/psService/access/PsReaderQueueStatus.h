/* The counters of a local reader's queue (its own, or a topic query's)
 * and of one remote writer's queue in it. */
#ifndef pres_psService_PsReaderQueueStatus_h
#define pres_psService_PsReaderQueueStatus_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKWorker;

/* The queue named by topicQueryGuid (null or all zero: the reader's own)
 * through cursor, started by the caller on the service's reader table:
 * the reader's row is entered and stays entered (the caller's
 * VRAKCursor_finish leaves it), so the queue may be used until then.
 * *isCollator (when given) is 0 when the queue is a PRESPsReaderQueue
 * (the unkeyed entity kinds), 1 when it is a PRESCstReaderCollator.
 * Null (logged) when the row cannot be found or entered, when the reader
 * is already deleted (LOCAL level), or when no topic query of that GUID
 * has a queue. */
ORXDllExport void *PRESPsReader_getReaderQueueWithCursor(struct PRESPsReader *reader,
                                                         const struct MIGRtpsGuid *topicQueryGuid,
                                                         struct VRAKCursor *cursor, int32_t *isCollator,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills status for the queue named by topicQueryGuid (all zero: the
 * reader's own). A keyed reader's collator gives its entry-list sample
 * count, held sample count, counted sample count and whether the purge of
 * not-alive remote writers is scheduled; a queue without key gives its
 * polled (committed) sample count, reserved sample count and sample count,
 * and leaves status[3] alone. 1, or 0 (logged "reader queue") when the
 * cursor cannot start, the reader is gone or no such queue exists. */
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

/* Stores in *remoteWriterQueue the queue (active or inactive) of
 * remoteWriterGuid in the queue named by topicQueryGuid (a
 * PRESCstReaderCollatorRemoteWriterQueue when *isCollator is 1, else a
 * PRESPsReaderQueueRemoteWriterQueue), or null when the writer has none.
 * The reader's row is left before the call returns: the pointer is only
 * safe to use while the caller otherwise keeps the remote writer matched.
 * 0 (logged) only when the reader cursor cannot start; when the reader's
 * queue is not found (logged) the call still gives 1 and leaves
 * *remoteWriterQueue and *isCollator as they were, so preset them. */
ORXDllExport int32_t PRESPsReader_findRemoteWriterQueue(struct PRESPsReader *reader,
                                                        const struct MIGRtpsGuid *topicQueryGuid,
                                                        const struct MIGRtpsGuid *remoteWriterGuid,
                                                        void **remoteWriterQueue, int32_t *isCollator,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderQueueStatus_h */
