/* Waiting for a local writer's acknowledgements and for its asynchronous
 * publication.
 *
 * The waiting thread hangs a wait node on the writer's waitForList (inside
 * the writer row's exclusive area), leaves that area and takes its own
 * binary semaphore (the service's per-worker waitSemaphore) with the
 * caller's time-out. The thread that learns of acknowledgements calls
 * PRESPsService_unblockWriterWaitingForAcknowledgements with the row's
 * area held; a node's unblock operation gives the semaphore when the
 * node's pending count goes from 1 to 0. Only the waiting thread removes
 * its node; the node lives on that thread's stack, so a wait needs no pool
 * and never fails for want of nodes.
 *
 * Results are PRES return codes: PRES_RETURN_OK (acknowledged, or nothing
 * to wait for), PRES_RETURN_TIMEOUT, PRES_RETURN_UNSUPPORTED (see
 * PRESPsWriter_waitForSampleAcknowledgment), PRES_RETURN_ERROR. */
#ifndef pres_psService_PsWriterWait_h
#define pres_psService_PsWriterWait_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/PsServiceRecords.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKWorker;

/* What a node waits for. */
#define PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS 0
#define PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB 1

/* The writer property choosing what counts as acknowledged: unset or
 * "FULLY_ACK" (mode 0: every sample acknowledged by the protocol), "APP_ACK"
 * (mode 1: acknowledged by the readers' applications), any other text
 * (mode 2: the count over all sessions). */
#define PRES_PS_WRITER_ACK_MODE_PROPERTY "dds.data_writer.ack_mode_in_wait_for_acknowledgments"
/* Seconds a timed-out wait sleeps before it looks at the result (spelled
 * as applications set it). */
#define PRES_PS_WRITER_TIMEOUT_DELAY_PROPERTY "dds.data_writer.timout_delay_in_wait_for_acknowledgments"
#define PRES_PS_WRITER_ACK_MODE_FULLY_ACK 0
#define PRES_PS_WRITER_ACK_MODE_APP_ACK 1
#define PRES_PS_WRITER_ACK_MODE_OTHER 2

struct PRESPsWriterWaitForNode;
/* Called with the writer row's area held; returns 1. */
typedef int32_t (*PRESPsWriterWaitForUnblockFunction)(struct PRESPsWriterWaitForNode *node,
                                                      struct PRESPsService *service, struct VRAKWorker *worker);

struct PRESPsWriterWaitForNode {
    struct VRAKInlineListNode node; /* in the writer row's waitForList; first member */
    struct ORXOsapiSemaphore *semaphore;
    PRESPsWriterWaitForUnblockFunction unblock;
    uint8_t waiterData[16];
    int32_t kind;    /* PRES_PS_WRITER_WAIT_KIND_* */
    int32_t ackMode; /* PRES_PS_WRITER_ACK_MODE_* */
    int32_t hasSample;
    struct PRESWriterHistoryDriverOriginalWriterInfo sampleIdentity; /* when hasSample */
    int32_t pendingCount;                                            /* starts at 1; the semaphore is given on 1 -> 0 */
};

/* Blocks until every sample of a reliable writer is acknowledged (as the
 * ack-mode property says), at most timeout (seconds >= 0xFFFFFFFF: no
 * limit). A writer that is not reliable, or has nothing unacknowledged,
 * gives PRES_RETURN_OK at once. */
ORXDllExport PRESReturnCode_t PRESPsWriter_waitForAcknowledgments(struct PRESPsWriter *writer,
                                                                  const struct ORXNtpTime *timeout,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Blocks until the readers' applications acknowledged one sample. Only
 * the "APP_ACK" ack mode tracks single samples: in any other mode the wait
 * is refused with PRES_RETURN_UNSUPPORTED (logged) instead of returning
 * PRES_RETURN_OK as if the sample were acknowledged. A failing
 * application-acknowledgement check gives PRES_RETURN_ERROR. */
ORXDllExport PRESReturnCode_t PRESPsWriter_waitForSampleAcknowledgment(
    struct PRESPsWriter *writer, const struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
    const struct ORXNtpTime *timeout, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Blocks until an asynchronous writer has sent everything; a synchronous
 * writer (no flow controller) gives PRES_RETURN_OK at once. */
ORXDllExport PRESReturnCode_t PRESPsWriter_waitForAsynchPub(struct PRESPsWriter *writer,
                                                            const struct ORXNtpTime *timeout,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The common wait; sampleIdentity null: not for one sample. Registration
 * failures give their own code (only "nothing to wait for" gives OK). A
 * delay property that is not an integer is logged and the wait goes on
 * without the delay. */
ORXDllExport PRESReturnCode_t PRESPsWriter_waitFor(
    struct PRESPsWriter *writer, int32_t kind, const struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
    const struct ORXNtpTime *timeout, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unblock operation of a writer wait: decrements the pending count and
 * gives the semaphore when it was 1 (a failed give is logged). 1. */
ORXDllExport int32_t PRESPsWriter_waitForUnblock(struct PRESPsWriterWaitForNode *node, struct PRESPsService *service,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* For the thread that processed acknowledgements, with rw's area held:
 * every acknowledgement or asynchronous-publication node whose awaited
 * count is now 0 is unblocked. */
ORXDllExport void PRESPsService_unblockWriterWaitingForAcknowledgements(struct PRESPsService *service,
                                                                        struct PRESPsServiceWriterRW *rw,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Wakes the writer's acknowledgement and asynchronous-publication waits:
 * without identity (or with an automatic one, all-zero GUID) the waits
 * that are not for one sample; with one, the waits for that sample.
 * PRES_RETURN_OK, or PRES_RETURN_ERROR (logged) when the writer's row
 * cannot be opened or the writer is not enabled. */
ORXDllExport PRESReturnCode_t PRESPsWriter_forceWaitForAcknowledgementsTrigger(
    struct PRESPsWriter *writer, const struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterWait_h */
