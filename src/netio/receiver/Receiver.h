/* The receiver: a participant's entry ports (the locators it listens on)
 * and the transport plug-in receive resources behind them.
 *
 * Adding an entry port asks the configurator's entry-port routes which
 * plug-ins serve the locator and, per route, shares an existing receive
 * resource of that plug-in or creates one. Two tables under the
 * configurator's entryportEA:
 * - "NetioReceiver_Entryport", keyed by ORXNetioCommonTableRecordKey (the
 *   transport priority always 0): a head row (null resourceWR, refCount =
 *   references handed out) followed by one row per receive resource.
 * - "NetioReceiver_ReceiveResource", keyed by a 32-bit id: the plug-in, its
 *   handle and the processing-time settings; refCount = entry ports using it.
 *
 * Removing the last entry port of a resource wakes the thread blocked on it
 * (unless least-recently-serviced selection is on) and destroys the resource
 * once no thread owns it and no loan is outstanding.
 *
 * Receive path (one receive thread per call; no table lock, nothing
 * allocated but each worker's processing-time cache on first use):
 *
 *   shared mode (flags without bit 4): any thread takes any free resource
 *       for one message:
 *     wr = null;
 *     if (ORXNetioReceiver_receiveFast(r, &m, &wr, &buffer, worker) == 1) parse m;
 *     if (wr set) ORXNetioReceiver_returnLoanAndDisownResource(r, &wr, &m, worker);
 *   bound mode (flag 4, the default): one thread per resource for its life;
 *   the thread binds the resource before its first receive:
 *     ORXNetioReceiver_bindResource(r, &wr, threadWorker, worker);
 *     while ((n = ORXNetioReceiver_receiveFast(r, &m, &wr, &buffer, worker)) != -1 && n != -2) {
 *         if (n == 1) { parse m; ORXNetioReceiver_returnLoan(r, &wr, &m, worker); }
 *         if (n == -3) ORXNetioReceiver_returnLoanAndDisownResource(r, &wr, NULL, worker);
 *     }
 *     ORXNetioReceiver_returnLoanAndDisownResource(r, &wr, NULL, worker);
 *   (the disown after -3 destroys a resource without entry ports; the next
 *   call then reports it gone.)
 *
 * A receive resource is claimed (its worker set) under the receiver's
 * record area, which every receive-resource row carries; the table area is
 * taken only by entry-port changes and the disown, because they may remove
 * rows. Lock order: the table area (entryportEA), then the record area.
 *
 * Errors are logged under module ORXNetio, submodule receiver.
 */
#ifndef netio_receiver_Receiver_h
#define netio_receiver_Receiver_h

#include <stdint.h>

#include "netio/common/Locator.h"
#include "netio/common/TableRecordKey.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "transport/common/Transport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/WeakReference.h"

#define ORX_NETIO_RECEIVER_ENTRYPORT_TABLE_NAME "NetioReceiver_Entryport"
#define ORX_NETIO_RECEIVER_RECEIVE_RESOURCE_TABLE_NAME "NetioReceiver_ReceiveResource"

/* state */
#define ORX_NETIO_RECEIVER_STATE_ENABLED 1
#define ORX_NETIO_RECEIVER_STATE_WOKEN 2
#define ORX_NETIO_RECEIVER_STATE_SHUTTING_DOWN 4
#define ORX_NETIO_RECEIVER_STATE_FINALIZED 8

/* flags */
#define ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED 0x1u
#define ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE 0x4u

/* Results of ORXNetioReceiver_receiveFast. */
#define ORX_NETIO_RECEIVER_RECEIVED 1
#define ORX_NETIO_RECEIVER_NOTHING 0
#define ORX_NETIO_RECEIVER_NOT_ENABLED (-1)
#define ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE (-2)
#define ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE (-3)

#define ORX_NETIO_RECEIVER_PROCESS_MESSAGE_TIMEOUT_PROPERTY                                                            \
    "dds.participant.logging.time_based_logging.process_received_message.timeout"
#define ORX_NETIO_RECEIVER_WORKER_CACHE_KIND "receiverWorkerCacheObject"

struct ORXClock;
struct ORXNetioConfigurator;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKObjectPerWorker;
struct VRAKWorker;
struct VRAKWorkerFactory;

ORX_EXTERN_C_BEGIN

typedef void (*ORXNetioReceiverObjectListenerFnc)(void *owner, void *param, struct VRAKWorker *worker);
struct ORXNetioReceiverObjectListener {
    ORXNetioReceiverObjectListenerFnc callback;
    void *param;
};

struct ORXNetioReceiverProperty {
    uint32_t flags;                                                     /* 6 */
    int32_t fillCaptureInfo;                                            /* 0 */
    struct VRAKFastBufferPoolGrowthProperty receiveResourceTableGrowth; /* 16, -1, -1 */
    struct VRAKFastBufferPoolGrowthProperty entryportTableGrowth;       /* 8, -1, -1 */
    struct ORXNtpTime processMessageTimeout;                            /* infinite: seconds 0xFFFFFFFF */
    char *explicitPorts;                                                /* owned heap text, or null: all ports */
};

#define ORX_NETIO_RECEIVER_PROPERTY_DEFAULT                                                                            \
    {                                                                                                                  \
        6u, 0, {16, -1, -1}, {8, -1, -1}, {0xFFFFFFFF, 0}, NULL                                                        \
    }

struct ORXNetioReceiverResourceTableRecordRO {
    struct ZEPH_Transport_Plugin *transport;
    void *resourceStorage; /* the plug-in's ZEPH_Transport_RecvResource */
    int32_t enableTimeBasedLogging;
    struct ORXNtpTime processMessageTimeBasedLoggingThreshold;
    uint32_t port;
};

struct ORXNetioReceiverResourceTableRecordRW {
    uint32_t serviced;
    struct VRAKWorker *worker; /* the thread that owns the resource now, or null */
    uint32_t refCount;
    struct ZEPH_Transport_Message loanedMessage; /* zero: no loan outstanding */
};

/* The record a receive thread owns and ORXNetioReceiver_receiveFast fills.
 * message is what the plug-in's receive slot fills: the buffer, the loan
 * parameter (loan_handle; ZEPH_TRANSPORT_MESSAGE_LOAN_NONE: nothing loaned)
 * and the reception information (source_tag), handed on to capture and the
 * interpreter unread. */
struct ORXNetioReceivedMessage {
    struct ZEPH_Transport_Message message;
    struct ORXNtpTime receptionTime; /* the receiver's clock after the receive */
    /* Filled for every message (fillCaptureInfo is no longer needed for
     * it): the interpreter takes the source address from it. */
    struct ZEPH_Transport_CaptureInfo captureInfo;
};

/* One per worker, touched only by its worker:
 * - the message the worker received last, while the time it takes to
 *   process it is measured (armed by a receive, read by the worker's next
 *   receive);
 * - the bound resource its last receive found owned by it with entry ports,
 *   with the read-only area copied then; a receive on the same reference
 *   uses it instead of the table while the receiver's count of resource
 *   changes still reads `changes`. */
struct ORXNetioReceiverWorkerCache {
    int32_t pending;
    int32_t bytes; /* length of the last message */
    int32_t port;
    struct ORXNtpTime receptionTime;
    int32_t keptValid; /* 0: nothing kept */
    uint32_t keptChanges;
    struct VRAKWeakReference keptWR;
    struct ORXNetioReceiverResourceTableRecordRO keptRO;
};

struct ORXNetioReceiver {
    struct ORXNetioConfigurator *configurator;
    int32_t state;
    int32_t tableCount;
    struct ORXClock *clock;
    uint32_t serviceCounter;
    uint32_t nextReceiveResourceId;
    struct VRAKDatabase *database;
    struct VRAKExclusiveArea *tableEA;
    const struct ORXNetioReceiverObjectListener *objectListener;
    struct VRAKCursorPerWorker *receiveResourceCursors;
    struct VRAKCursorPerWorker *entryportCursors;
    struct ORXNetioReceiverProperty property;
    void *captureManager;
    struct VRAKWeakReference receiveResourceTable;
    struct VRAKWeakReference entryportTable;
    /* The per-worker ORXNetioReceiverWorkerCache kind. */
    struct VRAKObjectPerWorker *workerCache;
    struct VRAKWorkerFactory *workerFactory;
    /* The record area of every receive-resource row, one level above the
     * table area: claiming a resource takes only this area. */
    struct VRAKExclusiveArea *resourceEA;
    /* A failed creation: freed once the tables it made are finalized. */
    int32_t abandoned;
    /* Stepped (release) after every change of a resource row's owner or
     * reference count, every row added or removed and the table's removal,
     * once the row's area is closed; read (acquire) by a bound receive
     * before it reads a row, so an unchanged count lets it use the row it
     * kept. Claims in shared mode do not step it: the kept row serves bound
     * mode only. Wraps; only equality is tested. */
    uint32_t resourceChanges;
};

/* Table dump printers of the receive-resource rows (plain text log). */
ORXDllExport void ORXNetioReceiverResourceTableRecordRO_print(const void *area, const char *label,
                                                              int32_t indent) ORX_NOEXCEPT;
ORXDllExport void ORXNetioReceiverResourceTableRecordRW_print(const void *area, const char *label,
                                                              int32_t indent) ORX_NOEXCEPT;

/* Copies every member; explicitPorts becomes a heap copy (or null). */
ORXDllExport int32_t ORXNetioReceiverProperty_copy(struct ORXNetioReceiverProperty *destination,
                                                   const struct ORXNetioReceiverProperty *source) ORX_NOEXCEPT;

/* Null property: the defaults. Null on failure. */
ORXDllExport struct ORXNetioReceiver *ORXNetioReceiver_new(struct ORXClock *clock, struct VRAKDatabase *database,
                                                           const struct ORXNetioReceiverObjectListener *objectListener,
                                                           struct ORXNetioConfigurator *configurator,
                                                           const struct ORXNetioReceiverProperty *property,
                                                           void *captureManager,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds (or references) the entry port of locatorInfo; entryportWROut gets
 * its head row's reference. newResourceWROut (may be null): the receive
 * resource this call created; with it, an entry port needing two new
 * resources fails. A locator no route serves still gets its head row. On
 * failure every row and resource reference of this call is undone. */
ORXDllExport int32_t ORXNetioReceiver_addEntryport(struct ORXNetioReceiver *receiver,
                                                   struct VRAKWeakReference *entryportWROut,
                                                   struct VRAKWeakReference *newResourceWROut,
                                                   const struct ORXNetioLocatorInfo *locatorInfo,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A cursor reason code: 0x2042C00 success (also for a null reference),
 * 0x2042C01 a null argument, 0x2042C06 no cursor, 0x2042C07 a reference
 * that no longer resolves, 0x2042C0A a row that cannot be removed. */
ORXDllExport int32_t ORXNetioReceiver_removeEntryport(struct ORXNetioReceiver *receiver,
                                                      const struct VRAKWeakReference *entryportWR,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioReceiver_checkEntryports(struct ORXNetioReceiver *receiver, int32_t *hasResourceOut,
                                                      const struct ORXNetioLocatorInfo *locatorInfo,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The number of receive resources, -1 on failure. */
ORXDllExport int32_t ORXNetioReceiver_getRequiredThreadCount(struct ORXNetioReceiver *receiver,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioReceiver_preShutdownWakeup(struct ORXNetioReceiver *receiver,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioReceiver_shutdown(struct ORXNetioReceiver *receiver,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Receives one message. 1 received (message filled; in shared mode
 * *resourceWR names the resource taken); 0 nothing received, call again (in
 * shared first-free mode after a 93.75 ms sleep when every resource was
 * taken); -1 the receiver is not enabled (the message is untouched); -2 the
 * bound resource is gone, or is not bound to the calling worker (refused:
 * a resource its caller does not own may be destroyed under it); -3 nothing
 * was received on the bound resource or it serves no entry port any more
 * (disown it).
 * Every length the plug-in reports is checked: a message that does not fit
 * the caller's buffer, or a loaned one without bytes or above the plug-in's
 * message_size_max, is given back to the plug-in, logged (rate-limited) and
 * treated as nothing received. */
ORXDllExport int32_t ORXNetioReceiver_receiveFast(struct ORXNetioReceiver *receiver,
                                                  struct ORXNetioReceivedMessage *message,
                                                  struct VRAKWeakReference *resourceWR,
                                                  const struct VRAKBuffer *receiveBuffer,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives the message's loan back to the plug-in (nothing when none is out). */
ORXDllExport void ORXNetioReceiver_returnLoan(struct ORXNetioReceiver *receiver,
                                              const struct VRAKWeakReference *resourceWR,
                                              struct ORXNetioReceivedMessage *message,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives the loan back (message may be null) and releases the resource: in
 * shared mode it is free again; a resource without entry ports is
 * destroyed. */
ORXDllExport void ORXNetioReceiver_returnLoanAndDisownResource(struct ORXNetioReceiver *receiver,
                                                               const struct VRAKWeakReference *resourceWR,
                                                               struct ORXNetioReceivedMessage *message,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Bound mode: threadWorker owns the resource from now on. */
ORXDllExport int32_t ORXNetioReceiver_bindResource(struct ORXNetioReceiver *receiver,
                                                   const struct VRAKWeakReference *resourceWR,
                                                   struct VRAKWorker *threadWorker,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Wakes every thread blocked in a receive resource's receive slot, whatever
 * the selection mode (the entry-port removal does not unblock under
 * least-recently-serviced selection). For shutdown: called after
 * ORXNetioReceiver_preShutdownWakeup, a woken thread finds the receiver no
 * longer enabled. 1 when every resource was unblocked. */
ORXDllExport int32_t ORXNetioReceiver_unblockAllResources(struct ORXNetioReceiver *receiver,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refused (FATAL) before the tables are finalised. */
ORXDllExport void ORXNetioReceiver_delete(struct ORXNetioReceiver *receiver, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_receiver_Receiver_h */
