/* The communication statuses of a local reader: one getter and one setter
 * per status, and the cache status gathered from the reader's queues.
 *
 * A get copies the whole status; with reset it then zeroes the status's
 * _change counters in the record and clears its bit in the reader's status
 * condition with a compare-and-swap loop (other threads set bits there
 * without the reader's area), setting the trigger to false when no bit is
 * left. A set copies the caller's record in and touches no bit, trigger or
 * listener. Every operation runs inside the reader row's exclusive area.
 *
 * The getters refuse a destroyed reader (logged, 0), except
 * PRESPsReader_getSampleRejectedStatus, which reports the stored status of
 * a destroyed reader as well; the setters do not check the state. */
#ifndef pres_psService_PsEndpointStatus_h
#define pres_psService_PsEndpointStatus_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "commend/facade/ReaderStatistics.h"
#include "pres/readerQueue/ReaderQueue.h"

/* The protocol statuses of a reader have the layout of the reader
 * services' statistics. */
#define PRESDataReaderProtocolStatus COMMENDLocalReaderStatistics
#define PRESMatchedPublicationProtocolStatus COMMENDMatchedPublicationStatistics

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

ORXDllExport int32_t PRESPsReader_getSampleRejectedStatus(struct PRESPsReader *reader,
                                                          struct PRESSampleRejectedStatus *status, int32_t reset,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getRequestedDeadlineMissedStatus(struct PRESPsReader *reader,
                                                                   struct PRESRequestedDeadlineMissedStatus *status,
                                                                   int32_t reset,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getLivelinessChangedStatus(struct PRESPsReader *reader,
                                                             struct PRESLivelinessChangedStatus *status, int32_t reset,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getRequestedIncompatibleQosStatus(struct PRESPsReader *reader,
                                                                    struct PRESRequestedIncompatibleQosStatus *status,
                                                                    int32_t reset,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getSampleLostStatus(struct PRESPsReader *reader, struct PRESSampleLostStatus *status,
                                                      int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getSubscriptionMatchStatus(struct PRESPsReader *reader,
                                                             struct PRESSubscriptionMatchStatus *status, int32_t reset,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* failReason (may be null) is PRES_RETURN_ERROR on return in every case:
 * the result tells success. */
ORXDllExport int32_t PRESPsReader_setSampleRejectedStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                          const struct PRESSampleRejectedStatus *status,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setRequestedDeadlineMissedStatus(
    struct PRESPsReader *reader, PRESReturnCode_t *failReason, const struct PRESRequestedDeadlineMissedStatus *status,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setLivelinessChangedStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                             const struct PRESLivelinessChangedStatus *status,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setRequestedIncompatibleQosStatus(
    struct PRESPsReader *reader, PRESReturnCode_t *failReason, const struct PRESRequestedIncompatibleQosStatus *status,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setSampleLostStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                      const struct PRESSampleLostStatus *status,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setSubscriptionMatchStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                             const struct PRESSubscriptionMatchStatus *status,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The cache status of the reader's own queue, with the sample count and its
 * peak of each topic query's queue added; all zero while the reader has no
 * queue. */
ORXDllExport int32_t PRESPsReader_getDataReaderCacheStatus(struct PRESPsReader *reader,
                                                           struct PRESPsDataReaderCacheStatus *status,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the caller's record over the own queue's cache status (topic
 * queries are not touched). */
ORXDllExport int32_t PRESPsReader_setDataReaderCacheStatus(struct PRESPsReader *reader,
                                                           const struct PRESPsDataReaderCacheStatus *status,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reader's protocol status: its reliable protocol reader's statistics
 * with its best-effort companion's added, or its best-effort reader's
 * (all zero when the service or the reference is missing). reset clears
 * the services' change counters. 0 (logged) when a reliable reader's
 * service fails; a best-effort reader's failure is logged and the call
 * still succeeds. */
ORXDllExport int32_t PRESPsReader_getDataReaderProtocolStatus(struct PRESPsReader *reader,
                                                              struct PRESDataReaderProtocolStatus *status,
                                                              int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The cache status and the protocol status in one read, equal to what
 * PRESPsReader_getDataReaderCacheStatus and
 * PRESPsReader_getDataReaderProtocolStatus without reset give, for a
 * caller that reads both of many readers in turn (a periodic metric
 * collection): the reader's row is opened once. Nothing is reset. Both
 * records are zeroed first; fails (0, logged) as those getters do. */
ORXDllExport int32_t PRESPsReader_getDataReaderCounts(struct PRESPsReader *reader,
                                                      struct PRESPsDataReaderCacheStatus *cache,
                                                      struct PRESDataReaderProtocolStatus *protocol,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stores the record in the reliable reader (the companion gets an empty
 * one, so that a get returns the values set) or in the best-effort reader.
 * Fails only when the reliable service fails. */
ORXDllExport int32_t PRESPsReader_setDataReaderProtocolStatus(struct PRESPsReader *reader,
                                                              const struct PRESDataReaderProtocolStatus *status,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same per matched writer; the four values of the remote writer come
 * from the reliable reader's record. Any service failure fails the call. */
ORXDllExport int32_t PRESPsReader_getMatchedPublicationDataReaderProtocolStatus(
    struct PRESPsReader *reader, struct PRESMatchedPublicationProtocolStatus *status,
    const struct MIGRtpsGuid *remoteWriterGuid, int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_setMatchedPublicationDataReaderProtocolStatus(
    struct PRESPsReader *reader, const struct PRESMatchedPublicationProtocolStatus *status,
    const struct MIGRtpsGuid *remoteWriterGuid, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The status record of a new reader: NIL handles, the nine policy ids,
 * every counter 0. */
ORXDllExport void PRESPsReader_initializeStatuses(struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointStatus_h */
