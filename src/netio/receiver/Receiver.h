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
 * Errors are logged under module ORXNetio, submodule receiver.
 */
#ifndef netio_receiver_Receiver_h
#define netio_receiver_Receiver_h

#include <stdint.h>

#include "netio/common/Locator.h"
#include "netio/common/TableRecordKey.h"
#include "osapi/Export.h"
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

struct ORXClock;
struct ORXNetioConfigurator;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWorker;

ORX_EXTERN_C_BEGIN

typedef void (*ORXNetioReceiverObjectListenerFnc)(void *owner, void *param, struct VRAKWorker *worker);
struct ORXNetioReceiverObjectListener {
    ORXNetioReceiverObjectListenerFnc callback;
    void *param;
};

struct ORXNetioReceiverProperty {
    uint32_t flags;          /* 6 */
    int32_t fillCaptureInfo; /* 0 */
    struct VRAKFastBufferPoolGrowthProperty receiveResourceTableGrowth; /* 16, -1, -1 */
    struct VRAKFastBufferPoolGrowthProperty entryportTableGrowth;       /* 8, -1, -1 */
    struct ORXNtpTime processMessageTimeout; /* infinite: seconds 0xFFFFFFFF */
    char *explicitPorts;                     /* owned heap text, or null: all ports */
};

#define ORX_NETIO_RECEIVER_PROPERTY_DEFAULT {6u, 0, {16, -1, -1}, {8, -1, -1}, {0xFFFFFFFF, 0}, NULL}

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
};

/* Copies every member; explicitPorts becomes a heap copy (or null). */
ORXDllExport int32_t ORXNetioReceiverProperty_copy(struct ORXNetioReceiverProperty *destination,
                                                   const struct ORXNetioReceiverProperty *source) ORX_NOEXCEPT;

/* Null property: the defaults. Null on failure. */
ORXDllExport struct ORXNetioReceiver *ORXNetioReceiver_new(
    struct ORXClock *clock, struct VRAKDatabase *database,
    const struct ORXNetioReceiverObjectListener *objectListener,
    struct ORXNetioConfigurator *configurator, const struct ORXNetioReceiverProperty *property,
    void *captureManager, struct VRAKWorker *worker) ORX_NOEXCEPT;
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
/* Refused (FATAL) before the tables are finalised. */
ORXDllExport void ORXNetioReceiver_delete(struct ORXNetioReceiver *receiver,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_receiver_Receiver_h */
