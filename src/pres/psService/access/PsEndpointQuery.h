/* Queries and settings of local endpoints that the API layer calls besides
 * reading and writing data: related GUIDs, instance lookup, durable-
 * subscription information of a writer, and of a reader its status-change
 * mask, the wait for historical data, the forced last received sequence
 * number and the copy of loaned samples into an application array. Each
 * operation reaches the endpoint's row as the other endpoint operations do
 * (the worker's cursor on "pres psWriter" or "pres psReader", the handle's
 * weak reference, the row's area) and logs a failure to reach it at ERROR.
 *
 * Only the historical-data wait blocks: it counts the reader's matched
 * writers whose historical data is still pending inside the row's area,
 * then leaves the area (the cursor stays open) and waits on the calling
 * worker's wait semaphore, which the service's sample listeners give when
 * the pending count reaches 0.
 */
#ifndef pres_psService_PsEndpointQuery_h
#define pres_psService_PsEndpointQuery_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/collator/Collator.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;
struct PRESPsReader;
struct PRESPsWriter;
struct VRAKSequenceNumber;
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
/* Hands info (a durable-subscription information record as the get gives
 * it, naming the subscription and carrying its acknowledgement state) to
 * the writer history, which updates the stored subscription. 0 (logged)
 * for a destroyed writer or when the history refuses it. */
ORXDllExport int32_t PRESPsWriter_setDurableSubscriptionInfo(struct PRESPsWriter *writer, const void *info,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Related GUIDs ------------------------------------------------------------ */
/* Store (logged at LOCAL) or copy out the GUID of the related reader of a
 * writer, or of the related writer of a reader; the GUID is not checked.
 * 0 when the endpoint cannot be reached or was destroyed (logged). */
ORXDllExport int32_t PRESPsWriter_setRelatedReaderGuid(struct PRESPsWriter *writer, const struct MIGRtpsGuid *guid,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_getRelatedReaderGuid(struct PRESPsWriter *writer, struct MIGRtpsGuid *guid,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setRelatedWriterGuid(struct PRESPsReader *reader, const struct MIGRtpsGuid *guid,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getRelatedWriterGuid(struct PRESPsReader *reader, struct MIGRtpsGuid *guid,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The PRES_PS_STATUS_* bits of the writer statuses whose change counters
 * are not 0 (any of the four event counts of the reliable queue status
 * for PRES_PS_STATUS_RELIABLE_QUEUE); 0 for a writer that cannot be
 * reached or is not enabled. Changes nothing. */
ORXDllExport uint32_t PRESPsWriter_getStatusChange(struct PRESPsWriter *writer, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Reader queries ------------------------------------------------------------- */
/* *handle: the handle of the registered instance of the sample in the
 * reader's collator or, when not there, in the queue of the first of its
 * topic queries that has it (a topic query without a queue ends the
 * search); else the nil handle. Key kinds as for the writer; a reader of an
 * unkeyed kind, or one not enabled (logged), gives nil. */
ORXDllExport void PRESPsReader_lookupInstance(struct PRESPsReader *reader, const void *sample,
                                              struct PRESInstanceHandle *handle,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The PRES_PS_STATUS_* bits of the reader statuses whose change counters
 * are not 0 (and data available while it is pending); 0 for a reader that
 * cannot be reached or is not enabled. Changes nothing. */
ORXDllExport uint32_t PRESPsReader_getStatusChange(struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Waits up to maxWait until the reader has committed the historical data
 * of every matched remote writer that takes part in the wait. 1 at once for
 * a best-effort or volatile reader, or with nothing pending. 0 with
 * *failReason (may be none) PRES_RETURN_TIMEOUT when the time ran out,
 * PRES_RETURN_NOT_ENABLED when the reader was destroyed meanwhile, else
 * PRES_RETURN_ERROR; a second thread calling while one waits fails at once
 * without a log. *failReason stays PRES_RETURN_ERROR on success. The
 * reader's historicalDataSemaphore is cleared on every way out of the wait,
 * failures included, so that a failed wait never refuses the next one. */
ORXDllExport int32_t PRESPsReader_waitForHistoricalData(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                        const struct ORXNtpTime *maxWait,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Forces the last received sequence number of the remote writer in the
 * reader's reliable protocol reader (deferred non-zero: stored for later
 * use). 0 with *failReason PRES_RETURN_PRECONDITION_NOT_MET for a reader
 * that is not reliable or cannot be reached, or a refusal of the protocol
 * reader for a precondition (a negative number, a writer state that does
 * not allow it); else PRES_RETURN_ERROR. *failReason stays
 * PRES_RETURN_ERROR on success. */
ORXDllExport int32_t PRESPsReader_setLastReceivedSn(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                    const struct MIGRtpsGuid *remoteWriterGuid, int32_t deferred,
                                                    const struct VRAKSequenceNumber *sn,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies the samples of infoArray (PRESLoanedSampleInfo pointers) that have
 * valid data, from dataArray into consecutive elements of elementSize bytes
 * from destination, with the type plug-in's copy; samples without valid
 * data take no element. 0 when the reader is not enabled (logged) or a
 * copy fails (the elements copied before stay). */
ORXDllExport int32_t PRESPsReader_copyToSampleArray(struct PRESPsReader *reader, void *destination,
                                                    void *const *dataArray, void *const *infoArray, int32_t elementSize,
                                                    int32_t count, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointQuery_h */
