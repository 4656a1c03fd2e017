/* Sending a writer's last sample again: the resend operation, its
 * exported form for a caller's list of locators, and the writer-resend
 * event that PRESPsWriter_resend posts (PsWriterResend.h).
 *
 * PRESPsService_writerResend lends the writer's newest sample (session 0)
 * from its history, hands it to the writer's protocol writers and takes
 * the loan back. With nodes given, the sample goes to those locators only:
 * the count nodes from firstNode on are moved from their list to the
 * sample's destination list for the hand-off and always moved back (to
 * the end of their list) afterwards, on failure too, and the loan is
 * always finished. A writer whose history holds no sample sends nothing
 * and succeeds (logged at WARNING). Writes: the anonymous writer service
 * for an anonymous writer; else the best-effort service (unless a reliable
 * writer bypasses it) and, for a reliable writer, the reliable service.
 * The caller holds the writer row's area; the node moves run under the
 * service's exclusive area, the writes outside it.
 *
 * The event (cookie PRESPsServiceWriterResendCookie): an event with
 * locators counts with its own resendCount, a general one with the
 * writer's announcementResendCount. While the count is positive it is
 * decremented and a resend made; a successful resend re-arms the event at
 * now + a random delay in [resendMinDelay, resendMaxDelay]. An event with
 * locators that fails or has used its last count drops itself and gives
 * its locators back to the service's locator pool.
 */
#ifndef pres_psService_PsWriterResendSend_h
#define pres_psService_PsWriterResendSend_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNetioLocatorInlineNode;
struct ORXNtpTime;
struct VRAKInlineList;
struct VRAKWeakReference;
struct VRAKWorker;

/* 1 when every write made succeeded (or there was no sample to send); 0
 * for a service or writer that is not enabled, a failed loan or write. A
 * count of 0 or less (or a null list or node) sends to the writer's usual
 * destinations. */
ORXDllExport int32_t PRESPsService_writerResend(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                                const struct PRESPsServiceWriterRO *writerRO,
                                                struct VRAKInlineList *destinations,
                                                struct ORXNetioLocatorInlineNode *firstNode, int32_t nodeCount,
                                                const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Resends the writer's last sample to every locator of destinations (an
 * empty list: the usual destinations). The nodes are back in the list,
 * in their order, when the call returns. 1 on success. */
ORXDllExport int32_t PRESPsService_writerResendToDestinations(struct PRESPsService *service,
                                                              const struct VRAKWeakReference *writerRef,
                                                              struct VRAKInlineList *destinations,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsService_onWriterResendEvent(const struct ORXEventListener *listener,
                                                       struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                       const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                       const struct ORXNtpTime *snooze,
                                                       const struct ORXEventCookie *cookie,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterResendSend_h */
