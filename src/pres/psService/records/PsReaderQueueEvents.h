/* The reader-queue listener the service gives every reader queue and
 * collator it makes, and the reader events it and the reader endpoint
 * post: the sending of a reader's application acknowledgements and the
 * retry of commits a collator had to hold back. */
#ifndef pres_psService_PsReaderQueueEvents_h
#define pres_psService_PsReaderQueueEvents_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/readerQueue/ReaderQueueListener.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsAppAck;
struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct PRESReaderRemoteWriterQueueAppAckState;
struct VRAKWorker;

/* Queue kinds of PRESReaderQueueListenerContext. */
#define PRES_READER_QUEUE_LISTENER_KIND_QUEUE 0    /* PRESPsReaderQueue */
#define PRES_READER_QUEUE_LISTENER_KIND_COLLATOR 1 /* PRESCstReaderCollator */

/* The parameter the queue hands back with every operation; it lives as
 * long as the queue. groupScope: 1 when the reader's access scope is
 * GROUP or above. availabilityRef: the row the availability events concern
 * (the reader's: its queue owns the list whose entries wait); readerRef: the
 * reader's own row. */
struct PRESReaderQueueListenerContext {
    int32_t groupScope;
    struct PRESPsService *service;
    const struct VRAKWeakReference *availabilityRef;
    int32_t queueKind;
    const struct VRAKWeakReference *readerRef;
};

/* The four operations, with a PRESReaderQueueListenerContext as their
 * parameter. The three availability operations post the service's
 * availability time-out events (the service's
 * availabilityTimeoutListeners; an entry whose list already has an earlier
 * waiting entry or whose flag is set posts nothing); while the service
 * has no listener for a time-out they answer 0, so the queue stops that
 * wait at once instead of holding data back for an event nobody handles.
 * onSendAppAck posts the reader's acknowledgement send event at once. */
ORXDllExport const struct PRESReaderQueueListener *PRESPsService_getReaderQueueListener(void) ORX_NOEXCEPT;

/* Sends every application acknowledgement the reader's queue has waiting,
 * one message per remote writer, through the reliable reader service; a
 * message the service refuses is logged and dropped. Nothing on a disabled
 * service or for a reader acknowledging at protocol level (logged). The
 * cookie: the reader row's reference. Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onReaderAppAckSendEvent(const struct ORXEventListener *listener,
                                                           struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                           const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                           const struct ORXNtpTime *snooze,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Retries the commits a keyed reader's collator held back (the reader's
 * own, or with a topic-query GUID in the cookie's second half the topic
 * query's) and notifies the reader as for a sample. The collator keeps its
 * retry-pending flag when a commit is refused again. Runs on a disabled
 * service too. Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onReaderRetryCommitEvent(const struct ORXEventListener *listener,
                                                            struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                            const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                            const struct ORXNtpTime *snooze,
                                                            const struct ORXEventCookie *cookie,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills the service's protocol listener records as PRESPsService_new
 * fills them, for a service record set up by other means (test and
 * measurement rigs). */
ORXDllExport void PRESPsService_fillProtocolListeners(struct PRESPsService *service) ORX_NOEXCEPT;

/* The per-worker object functions of the service's kept match records
 * (PRESPsService keptMatchPerWorker): an empty VRAKTableKeptRecord, made
 * on a worker's first reopen (null when it cannot be allocated: that
 * worker's listener calls then open their matches by cursor), freed with
 * the worker or the service. */
ORXDllExport void *PRESPsService_createKeptMatch(void *param, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_deleteKeptMatch(void *kept, void *param, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The APP_ACK message of one acknowledgement state, in fixed storage:
 * one entry per virtual writer with its epoch and acknowledged intervals.
 * 0 (nothing built) when the state holds more virtual writers or intervals
 * than the storage. */
#define PRES_PS_READER_APP_ACK_WRITER_MAX 32
#define PRES_PS_READER_APP_ACK_INTERVAL_MAX 256

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderQueueEvents_h */
