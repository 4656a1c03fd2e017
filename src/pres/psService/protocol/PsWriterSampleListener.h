/* The writer sample listener: what the protocol writers (reliable,
 * best-effort, anonymous) hand back to the service about one local
 * writer's samples. An acknowledgement that moved a session's first
 * unacknowledged sequence number makes the acknowledged samples
 * reclaimable in the writer history and wakes the threads that wait for
 * acknowledgements; an APP_ACK goes to the history the same way; an
 * asynchronous publication's completion, a keep-duration change and a
 * queue refresh reach the history.
 *
 * Every operation gets the writer cookie the writer was created with (the
 * writer row's weak reference, then the 32-bit session index), opens the
 * writer row for writing (entering its exclusive area, which the protocol
 * writer's own thread may hold already: the area counts entries) and works
 * inside it. Listener and condition calls of the reliable-queue status are
 * posted as an event, never made from here. */
#ifndef pres_psService_PsWriterSampleListener_h
#define pres_psService_PsWriterSampleListener_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct ORXNtpTime;
struct VRAKSequenceNumber;
struct VRAKWorker;
struct ZEPH_WriterHistory_Sample;

/* With the writer row's area held: session sessionIndex's first
 * unacknowledged sequence number is now firstUnackedSn (readerGuid: the
 * reader that moved it, or null; perReader: an application-level position
 * of that reader). A best-effort writer only hands the number to the
 * history; a reliable one also checks the reliable queue around the change
 * and wakes the acknowledgement waits. The secure volatile message
 * writer also posts, for one remote reader, that participant's
 * acknowledgement (before the change) and, for the writer as a whole
 * while key revisions are in use, the key-revision event with the number
 * every reader acknowledged up to as the history has it after the change
 * (with a flow controller, the one after the highest both acknowledged and
 * sent, or in keep-duration mode the history's first non-reclaimable one).
 * The history's result (0 when it failed, logged by it); 0 too when the
 * key-revision event could not be posted (logged). */
ORXDllExport int32_t PRESPsService_firstUnackedSnChanged(struct PRESPsService *service,
                                                         struct PRESPsServiceWriterRW *writerRW,
                                                         const struct VRAKSequenceNumber *firstUnackedSn,
                                                         int32_t sessionIndex, const struct MIGRtpsGuid *readerGuid,
                                                         int32_t perReader, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* With the writer row's area held: an asynchronous writer's sample that
 * the best-effort writer reached no reader with is complete; the waits for
 * asynchronous publication look again. The history's result. */
ORXDllExport int32_t PRESPsService_completeBeAsynchPubBySample(struct PRESPsService *service,
                                                               struct PRESPsServiceWriterRW *writerRW,
                                                               struct ZEPH_WriterHistory_Sample *sample,
                                                               int32_t sessionIndex,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* With the writer row's area held: the history acknowledges the samples
 * of session sessionIndex whose keep duration elapsed by now and gives the
 * first non-elapsed sequence number and when to check again; the reliable
 * queue is checked around the step and, when samples became reclaimable,
 * the acknowledgement waits look again. The history's result. Used by the
 * protocol writer's keep-duration events (through the sample listener) and
 * by the writer's auto-acknowledgement delay event. */
ORXDllExport int32_t PRESPsService_checkWriterSampleKeepDuration(struct PRESPsService *service,
                                                                 struct PRESPsServiceWriterRW *writerRW,
                                                                 struct VRAKSequenceNumber *firstNonElapsedSnOut,
                                                                 struct ORXNtpTime *nextCheckTimeOut,
                                                                 const struct ORXNtpTime *now, int32_t sessionIndex,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Installs the writer-side bookkeeping of the service core (the slots
 * checkReliableQueueStatus, firstUnackedSnChanged,
 * completeBeAsynchPubBySample and logWriterStatusInfo of service), which the endpoint operations
 * call inside the writer row's area. */
ORXDllExport void PRESPsService_installWriterBookkeeping(struct PRESPsService *service) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterSampleListener_h */
