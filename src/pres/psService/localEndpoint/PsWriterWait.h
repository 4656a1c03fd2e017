/* Waiting for a local writer's acknowledgements and for its asynchronous
 * publication, alone or for every writer of a publisher.
 *
 * The waiting thread hangs a wait node on the writer's waitForList (inside
 * the writer row's exclusive area), leaves that area and takes its own
 * binary semaphore (the service's per-worker waitSemaphore) with the
 * caller's time-out. The thread that learns of acknowledgements calls
 * PRESPsService_unblockWriterWaitingForAcknowledgements with the row's
 * area held; a node's unblock operation gives the semaphore when the
 * node's pending count goes from 1 to 0.
 *
 * Nodes are on the heap and counted: the list holds one reference while
 * the node is listed, the waiting thread one until it returns. A waiter
 * that cannot re-enter the writer's area after its wait marks its node
 * abandoned (pending count PRES_PS_WRITER_WAIT_ABANDONED) and drops its
 * reference: the node stays valid for the threads that still walk the
 * list, is never unblocked again, and the next walk with the area held
 * (a registration or an unblock) unlists and frees it. A writer row that
 * is removed hands its list to PRESPsWriter_finalizeWaitForList first,
 * which wakes the waiters and drops the list's references.
 *
 * Results are PRES return codes: PRES_RETURN_OK (acknowledged, or nothing
 * to wait for), PRES_RETURN_TIMEOUT, PRES_RETURN_UNSUPPORTED (see
 * PRESPsWriter_waitForSampleAcknowledgment), PRES_RETURN_OUT_OF_RESOURCES
 * (no memory for a node), PRES_RETURN_ERROR. */
#ifndef pres_psService_PsWriterWait_h
#define pres_psService_PsWriterWait_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKCursor;
struct VRAKWorker;

/* What a node waits for. */
#define PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS 0
#define PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB 1
#define PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA 2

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
struct PRESPsWriterGroupWaitForNode;
/* Called with the writer row's area held; returns 1. */
typedef int32_t (*PRESPsWriterWaitForUnblockFunction)(struct PRESPsWriterWaitForNode *node,
                                                      struct PRESPsService *service, struct VRAKWorker *worker);

/* The pending count of a node whose waiter gave it up while it was still
 * listed (far below anything the unblocks can bring it to). */
#define PRES_PS_WRITER_WAIT_ABANDONED (-0x40000000)

struct PRESPsWriterWaitForNode {
    struct VRAKInlineListNode node; /* in the writer row's waitForList; first member */
    struct ORXOsapiSemaphore *semaphore;
    PRESPsWriterWaitForUnblockFunction unblock;
    /* A publisher wait: its group node (the node holds a reference on
     * it), and the next node of the same publisher wait (the waiter's
     * chain); null for a writer wait. */
    struct PRESPsWriterGroupWaitForNode *group;
    struct PRESPsWriterWaitForNode *nextOfGroup;
    int32_t kind;    /* PRES_PS_WRITER_WAIT_KIND_* */
    int32_t ackMode; /* PRES_PS_WRITER_ACK_MODE_* */
    int32_t hasSample;
    struct PRESWriterHistoryDriverOriginalWriterInfo sampleIdentity; /* when hasSample */
    struct MIGRtpsGuid remoteReaderGuid; /* kind PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA */
    /* Atomic: starts at 1; the semaphore is given on 1 -> 0. */
    int32_t pendingCount;
    /* Atomic: the list's and the waiter's references (see above). */
    int32_t references;
    /* Written by the waiter only: it unlisted the node itself. */
    int32_t unlistedByWaiter;
};

/* The node of a publisher wait: the number of the publisher's writers
 * whose own node is still pending (plus one while the waiter registers),
 * the waiter's semaphore, and the references of the waiter and of each
 * writer node that points to it. */
struct PRESPsWriterGroupWaitForNode {
    int32_t pendingCount; /* atomic */
    int32_t references;   /* atomic */
    struct ORXOsapiSemaphore *semaphore;
};

/* Blocks until every sample of a reliable writer is acknowledged (as the
 * ack-mode property says), at most timeout (seconds >= 0xFFFFFFFF: no
 * limit). A writer that is not reliable, or has nothing unacknowledged,
 * gives PRES_RETURN_OK at once. When the history cannot count its
 * unacknowledged samples the wait returns PRES_RETURN_ERROR (logged)
 * instead of PRES_RETURN_OK as if nothing were pending; a count that fails
 * while the wait blocks leaves it waiting. */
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
 * delay property that is not an integer is logged and the wait returns
 * PRES_RETURN_OK at once, without waiting. */
ORXDllExport PRESReturnCode_t PRESPsWriter_waitFor(
    struct PRESPsWriter *writer, int32_t kind, const struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity,
    const struct ORXNtpTime *timeout, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unblock operation of a writer wait: decrements the pending count and
 * gives the semaphore when it was 1 (a failed give is logged). 1. */
ORXDllExport int32_t PRESPsWriter_waitForUnblock(struct PRESPsWriterWaitForNode *node, struct PRESPsService *service,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The unblock operation of a publisher wait's writer node: decrements the
 * node's pending count; when it was 1, decrements the group node's, and
 * when that was 1 gives the group's semaphore. 1. */
ORXDllExport int32_t PRESPsWriterGroup_waitForUnblock(struct PRESPsWriterWaitForNode *node,
                                                      struct PRESPsService *service,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Blocks until every reliable writer of publisher has its samples
 * acknowledged (kind PRES_PS_WRITER_WAIT_KIND_ACKNOWLEDGMENTS) or every
 * asynchronous writer has sent everything (PRES_PS_WRITER_WAIT_KIND_ASYNCH_PUB),
 * at most timeout. The writers are those of the "pres psWriter" rows
 * keyed with the publisher's object id; writers of the other kind, and
 * writers with nothing pending, are not waited for (none at all:
 * PRES_RETURN_OK at once). A delay property that is not an integer is
 * logged and stops the walk at that writer: the wait returns that writer's
 * registration result (PRES_RETURN_OK) without blocking. A writer whose row cannot be
 * entered stops the walk: the nodes already registered are removed and
 * the wait returns PRES_RETURN_ERROR without blocking. A publisher that is
 * not enabled, before or after the wait: PRES_RETURN_ERROR (logged). */
ORXDllExport PRESReturnCode_t PRESPsWriterGroup_waitFor(struct PRESPsWriterGroup *publisher, int32_t kind,
                                                        const struct ORXNtpTime *timeout,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport PRESReturnCode_t PRESPsWriterGroup_waitForAcknowledgments(struct PRESPsWriterGroup *publisher,
                                                                       const struct ORXNtpTime *timeout,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport PRESReturnCode_t PRESPsWriterGroup_waitForAsynchPub(struct PRESPsWriterGroup *publisher,
                                                                 const struct ORXNtpTime *timeout,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Opens the read-write area of the remote reader on which remoteReaderCursor
 * stands and stores it in *remoteReaderRW; returns with the area open
 * (PRES_RETURN_OK) once the remote reader's data is not being changed
 * (propertyUpdateInProgress 0), so that the caller copies settled data.
 * While it is being changed, the writer's thread waits (a wait node of
 * kind PRES_PS_WRITER_WAIT_KIND_MATCHED_SUBSCRIPTION_DATA, 5 s at most)
 * for PRESPsService_unblockWritersWaitingForMatchedSubscriptionData, up to
 * 5 times; then PRES_RETURN_TIMEOUT (logged), area open. A remote reader
 * no longer alive: PRES_RETURN_NOT_FOUND, area open. A null writer, or an
 * event or receive thread (worker name containing "Evt" or "Rcv"), does
 * not wait: PRES_RETURN_OK at once, area open. When the area cannot be
 * opened, or a wait fails, the result is that error (logged) and
 * *remoteReaderRW is null (no area open). */
ORXDllExport PRESReturnCode_t PRESPsWriter_waitForMatchedSubscriptionData(
    struct PRESPsWriter *writer, struct PRESPsServiceRemoteReaderRW **remoteReaderRW,
    struct VRAKCursor *remoteReaderCursor, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* For the service core, with the writer row's area held, once it finished
 * changing the data of remote reader remoteReaderGuid: unblocks the
 * writer's waits for that remote reader's data. */
ORXDllExport void PRESPsService_unblockWritersWaitingForMatchedSubscriptionData(
    struct PRESPsService *service, struct PRESPsServiceWriterRW *rw, const struct MIGRtpsGuid *remoteReaderGuid,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* For the service core, with rw's area held, before it removes the
 * writer row: unlists every wait node, wakes its waiter (the waiter then
 * finds the writer gone and returns PRES_RETURN_ERROR) and drops the
 * list's reference. */
ORXDllExport void PRESPsWriter_finalizeWaitForList(struct PRESPsService *service, struct PRESPsServiceWriterRW *rw,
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

/* *isAppAck: whether every application-acknowledging reader has
 * acknowledged the sample named by sampleIdentity (the writer's history
 * answers, inside the writer row's area). PRES_RETURN_OK, or
 * PRES_RETURN_ERROR (logged) when the row cannot be opened, the writer is
 * not enabled or the history cannot tell (e.g. it tracks no application
 * acknowledgements). */
ORXDllExport PRESReturnCode_t PRESWriter_isSampleAppAck(
    struct PRESPsWriter *writer, int32_t *isAppAck,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* *count: the samples that the writer history's session sessionId holds.
 * PRES_RETURN_OK, or PRES_RETURN_ERROR (logged) when the row cannot be
 * opened, the writer is not enabled or the session is unknown. */
ORXDllExport PRESReturnCode_t PRESWriter_getSessionSampleCount(struct PRESPsWriter *writer, int32_t *count,
                                                               int32_t sessionId,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterWait_h */
