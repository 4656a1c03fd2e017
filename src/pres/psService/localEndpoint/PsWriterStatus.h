/* The communication statuses of a local writer: one getter and one setter
 * per status stored in the writer's row, and the cache status kept by its
 * writer history.
 *
 * A get copies the whole status; with reset it then zeroes the status's
 * _change counters in the row and clears its bit in the writer's status
 * condition with a compare-and-swap loop (other threads set bits there
 * without the writer's area), setting the trigger to false when no bit is
 * left. A set copies the caller's record in and touches no bit, trigger or
 * listener. Every operation runs inside the writer row's exclusive area
 * and refuses a writer that is not enabled (logged, 0). */
#ifndef pres_psService_PsWriterStatus_h
#define pres_psService_PsWriterStatus_h

#include <stdint.h>

#include "commend/facade/WriterServiceStatistics.h"
#include "commend/facade/WriterServiceTables.h"
#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioLocator;
struct VRAKWorker;

/* The writer history's counts seen through the writer: the sample count
 * and its peak (widened), then the alive, disposed and unregistered
 * instance counts with their peaks. */
struct PRESDataWriterCacheStatus {
    int64_t sample_count;
    int64_t sample_count_peak;
    int64_t alive_instance_count;
    int64_t alive_instance_count_peak;
    int64_t disposed_instance_count;
    int64_t disposed_instance_count_peak;
    int64_t unregistered_instance_count;
    int64_t unregistered_instance_count_peak;
};

ORXDllExport int32_t PRESPsWriter_getOfferedDeadlineMissedStatus(struct PRESPsWriter *writer,
                                                                 struct PRESOfferedDeadlineMissedStatus *status,
                                                                 int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_getLivelinessLostStatus(struct PRESPsWriter *writer,
                                                          struct PRESLivelinessLostStatus *status, int32_t reset,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With reset the policy counts are kept. */
ORXDllExport int32_t PRESPsWriter_getOfferedIncompatibleQosStatus(struct PRESPsWriter *writer,
                                                                  struct PRESOfferedIncompatibleQosStatus *status,
                                                                  int32_t reset,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_getLivelinessChangedStatus(struct PRESPsWriter *writer,
                                                             struct PRESLivelinessChangedStatus *status, int32_t reset,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_getPublicationMatchStatus(struct PRESPsWriter *writer,
                                                            struct PRESPublicationMatchStatus *status, int32_t reset,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* replaced_unacknowledged_sample_count comes from the writer history's
 * statistics when the writer has a history driver. */
ORXDllExport int32_t PRESPsWriter_getPublicationReliableQueueStatus(struct PRESPsWriter *writer,
                                                                    struct PRESReliableQueueStatus *status,
                                                                    int32_t reset,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_getServiceRequestAcceptedStatus(struct PRESPsWriter *writer,
                                                                  struct PRESServiceRequestAcceptedStatus *status,
                                                                  int32_t reset,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* failReason (may be null) is PRES_RETURN_ERROR on return in every case:
 * the result tells success. */
ORXDllExport int32_t PRESPsWriter_setOfferedDeadlineMissedStatus(struct PRESPsWriter *writer,
                                                                 PRESReturnCode_t *failReason,
                                                                 const struct PRESOfferedDeadlineMissedStatus *status,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setLivelinessLostStatus(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                          const struct PRESLivelinessLostStatus *status,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setOfferedIncompatibleQosStatus(struct PRESPsWriter *writer,
                                                                  PRESReturnCode_t *failReason,
                                                                  const struct PRESOfferedIncompatibleQosStatus *status,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setLivelinessChangedStatus(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                             const struct PRESLivelinessChangedStatus *status,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setPublicationMatchStatus(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                            const struct PRESPublicationMatchStatus *status,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Also stores replaced_unacknowledged_sample_count into the writer
 * history's statistics when the writer has a history driver. */
ORXDllExport int32_t PRESPsWriter_setPublicationReliableQueueStatus(struct PRESPsWriter *writer,
                                                                    PRESReturnCode_t *failReason,
                                                                    const struct PRESReliableQueueStatus *status,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setServiceRequestAcceptedStatus(struct PRESPsWriter *writer,
                                                                  const struct PRESServiceRequestAcceptedStatus *status,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The statuses of a new writer row: counters 0, handles NIL, the nine
 * incompatible-QoS policy ids, the four reliable-queue event kinds and no
 * last event (-1). */
ORXDllExport void PRESPsWriter_initializeStatuses(struct PRESPsServiceWriterRW *rw) ORX_NOEXCEPT;

/* All zero for a writer without history driver. */
ORXDllExport int32_t PRESPsWriter_getDataWriterCacheStatus(struct PRESPsWriter *writer,
                                                           struct PRESDataWriterCacheStatus *status,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stores the counts into the writer history's statistics (the replaced
 * sample count is kept); 0 (logged) for a writer without history driver,
 * which has nowhere to keep them. */
ORXDllExport int32_t PRESPsWriter_setDataWriterCacheStatus(struct PRESPsWriter *writer,
                                                           const struct PRESDataWriterCacheStatus *status,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The protocol statuses of a writer have the protocol writer services'
 * layouts. A get sums the paired counters and pushed-fragment counters of
 * every session's best-effort writer (unless a reliable writer bypasses
 * it) and reliable writer (reliable writers only), passing reset on; the
 * reliable writer's own values (send window, sequence numbers) come from
 * session 0, and stay 0 for a writer that is not reliable. A set stores
 * into session 0 only: the caller's record to the best-effort writer and an
 * empty one to the reliable writer, so that a get returns the values set;
 * a reliable writer that bypasses the best-effort writer keeps the
 * caller's record in its reliable writer (instead of storing it nowhere).
 * A failing service call is logged and fails the operation. */
#define PRESDataWriterProtocolStatus COMMENDWriterServiceLocalWriterStatistics
#define PRESMatchedSubscriptionProtocolStatus COMMENDWriterServiceMatchedSubscriptionStatistics

ORXDllExport int32_t PRESPsWriter_getDataWriterProtocolStatus(struct PRESPsWriter *writer,
                                                              struct PRESDataWriterProtocolStatus *status,
                                                              int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The cache status and the protocol status in one read, equal to what
 * PRESPsWriter_getDataWriterCacheStatus and
 * PRESPsWriter_getDataWriterProtocolStatus without reset give, for a
 * caller that reads both of many writers in turn (a periodic metric
 * collection): the writer's row is opened once, through the writer's kept
 * record where the thread holds no area in the way. Nothing is reset.
 * Both records are zeroed first; fails (0, logged) as those getters do,
 * for a writer that is gone or not enabled and for a failing history or
 * service read. */
ORXDllExport int32_t PRESPsWriter_getDataWriterCounts(struct PRESPsWriter *writer,
                                                      struct PRESDataWriterCacheStatus *cache,
                                                      struct PRESDataWriterProtocolStatus *protocol,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setDataWriterProtocolStatus(struct PRESPsWriter *writer,
                                                              const struct PRESDataWriterProtocolStatus *status,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatus(
    struct PRESPsWriter *writer, struct PRESMatchedSubscriptionProtocolStatus *status,
    const struct MIGRtpsGuid *remoteReaderGuid, int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatus(
    struct PRESPsWriter *writer, const struct PRESMatchedSubscriptionProtocolStatus *status,
    const struct MIGRtpsGuid *remoteReaderGuid, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The protocol status of one destination locator: the twenty-six counters
 * the protocol writer services keep per destination (the pushed, filtered,
 * heartbeat, pulled and GAP pairs, then the pushed, pulled and NACK_FRAG
 * fragment totals). A get sums them over every session's best-effort
 * writer (unless a reliable writer bypasses it) and reliable writer, over
 * every destination equivalent to the locator, passing reset on; nothing
 * is copied from a single record. A locator no destination matches reports
 * all zero. A set stores into session 0 as the other protocol setters do:
 * the caller's counters to every equivalent destination of the best-effort
 * writer and zero counters to the reliable writer's, or, for a reliable
 * writer that bypasses the best-effort writer, the caller's counters to
 * the reliable writer's destinations. */
#define PRESMatchedSubscriptionLocatorProtocolStatus COMMENDWriterServiceMatchedDestinationStatistics

ORXDllExport int32_t PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator(
    struct PRESPsWriter *writer, struct PRESMatchedSubscriptionLocatorProtocolStatus *status,
    const struct ORXNetioLocator *locator, int32_t reset, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(
    struct PRESPsWriter *writer, const struct PRESMatchedSubscriptionLocatorProtocolStatus *status,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterStatus_h */
