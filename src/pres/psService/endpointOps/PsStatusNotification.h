/* Status notification of local endpoints after a listener change, and the
 * operations that install the listeners of endpoints and of the service.
 *
 * A status that changes calls the listener chain endpoint, group, service
 * at once (PsEndpointListener.h). A listener installed later must still
 * hear of what changed before: installing it posts an event on the
 * facade's event generator ("SET LISTENER", "SET GROUP LISTENER",
 * "SET SERVICE LISTENER") whose handler, on the event thread, delivers the
 * statuses that are still pending (their change counters not all 0)
 * through the chain. A status nobody takes stays pending.
 *
 * Threads: the handlers run on the facade's event thread and call the
 * listeners with the endpoint row's exclusive area held (the group's
 * area, which every endpoint row of the group shares). The service
 * listener and its mask are read and written atomically, each on its own:
 * a delivery racing with a change may see the old listener with the new
 * mask or the reverse, and then calls one of the two or nobody.
 */
#ifndef pres_psService_PsStatusNotification_h
#define pres_psService_PsStatusNotification_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct PRESPsServiceListener;
struct PRESPsServiceReaderRW;
struct PRESPsServiceWriterRW;
struct PRESPsServiceWriterGroupRW;
struct PRESPsServiceReaderGroupRW;
struct PRESPsServiceBuiltinChannelForwarder;
struct VRAKWorker;

/* Event listener records of the notifications. */
#define PRES_PS_SERVICE_NOTIFY_SERVICE_LISTENER_RECORD 19
#define PRES_PS_SERVICE_NOTIFY_READER_GROUP_RECORD 20
#define PRES_PS_SERVICE_NOTIFY_WRITER_GROUP_RECORD 21
#define PRES_PS_SERVICE_NOTIFY_READER_ENDPOINT_RECORD 22
#define PRES_PS_SERVICE_NOTIFY_WRITER_ENDPOINT_RECORD 23

/* The layout of a notification event's cookie: the weak reference of the
 * endpoint or group row (empty for the service event), 8 unused bytes,
 * the status mask to deliver. */
struct PRESPsServiceNotifyEvent {
    unsigned char rowRef[16];
    unsigned char unused[8];
    uint32_t mask;
};

struct VRAKWeakReference;

/* Posts a notification event on the facade's event generator, due at once
 * and never merged with another: its cookie holds rowRef (null: empty)
 * and mask, its activity description entity and label. 1 when posted. */
ORXDllExport int32_t PRESPsService_postNotifyEvent(struct PRESPsService *service, int32_t record,
                                                   const struct VRAKWeakReference *rowRef, uint32_t mask,
                                                   uint32_t entity, const char *label) ORX_NOEXCEPT;

/* The writer statuses with changes not yet reported, as status bits: a
 * bit is set when a change counter of its status is not 0. */
ORXDllExport uint32_t PRESPsServiceWriterRW_getPendingStatuses(const struct PRESPsServiceWriterRW *rw) ORX_NOEXCEPT;
/* The reader's: its statuses' change counters, and data available when
 * the reader's data-available flag is set. */
ORXDllExport uint32_t PRESPsServiceReaderRW_getPendingStatuses(const struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

/* Delivers the writer statuses of mask whose change counters are not all
 * 0 through the chain writer, publisher, service, in the order offered
 * deadline missed, offered incompatible QoS, liveliness lost, liveliness
 * changed, publication matched, reliable queue, service request accepted.
 * A status nobody took keeps its change counters. The row's area must be
 * held. Always 1. */
ORXDllExport int32_t PRESPsService_notifyLocalWriterListeners(struct PRESPsService *service,
                                                              struct PRESPsServiceWriterRW *rw, uint32_t mask,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The reader's counterpart: requested deadline missed, requested
 * incompatible QoS, sample rejected, liveliness changed, sample lost,
 * subscription matched, then data on readers / data available when mask
 * has data available and the reader's flag is set or mask has data on
 * readers and the subscriber's flag is set. Always 1. */
ORXDllExport int32_t PRESPsService_notifyLocalReaderListeners(struct PRESPsService *service,
                                                              struct PRESPsServiceReaderRW *rw, uint32_t mask,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Runs the notification routine with mask on every enabled endpoint of
 * the group whose object id is groupObjectId, each with its row's area
 * held. A walk that cannot go on is logged and ends. Always 1. */
ORXDllExport int32_t PRESPsService_onNotifyPsWriterGroup(struct PRESPsService *service, uint32_t groupObjectId,
                                                         uint32_t mask, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_onNotifyPsReaderGroup(struct PRESPsService *service, uint32_t groupObjectId,
                                                         uint32_t mask, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handlers of the notification events (records 19 to 23); each
 * returns 0 (the event does not repeat). The group and endpoint handlers
 * do nothing while the service is not enabled, and nothing for a row that
 * is gone (warning) or not enabled. */
#define PRES_PS_SERVICE_NOTIFY_HANDLER(NAME)                                                                           \
    ORXDllExport int32_t NAME(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,                     \
                              struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,                              \
                              const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,                          \
                              const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
PRES_PS_SERVICE_NOTIFY_HANDLER(PRESPsService_onNotifyPsServiceListener)
PRES_PS_SERVICE_NOTIFY_HANDLER(PRESPsService_onNotifyPsWriterGroupListener)
PRES_PS_SERVICE_NOTIFY_HANDLER(PRESPsService_onNotifyPsReaderGroupListener)
PRES_PS_SERVICE_NOTIFY_HANDLER(PRESPsService_onNotifyPsWriterEndPointListener)
PRES_PS_SERVICE_NOTIFY_HANDLER(PRESPsService_onNotifyPsReaderEndPointListener)
#undef PRES_PS_SERVICE_NOTIFY_HANDLER

/* 1 when the writer's own listener, its group listener or the service
 * listener is set and its mask has statusBit (every level is looked at,
 * not only the first whose mask has the bit). The row's area must be
 * held. */
ORXDllExport int32_t PRESPsService_hasListenerForStatus(const struct PRESPsServiceWriterRW *rw,
                                                        const struct PRESPsService *service,
                                                        uint32_t statusBit) ORX_NOEXCEPT;

/* Installs the listener (null removes it) and its mask in a local writer
 * or reader (peekMask, readers only: statuses its listener sees without
 * consuming them). For an enabled endpoint whose pending statuses meet
 * the mask, posts "SET LISTENER" so that the new listener hears of them
 * on the event thread. A writer's history driver gets its callbacks
 * rebuilt from the whole chain. 0 (logged, failReason PRES_RETURN_ERROR)
 * for an unknown endpoint kind, a row that cannot be had or is destroyed,
 * or an event that cannot be posted (the listener then stays installed).
 * failReason (may be null) is PRES_RETURN_OK on success. */
ORXDllExport int32_t PRESPsService_setLocalEndpointListener(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                            void *endpoint, void *listener, int32_t peekMask,
                                                            int32_t mask, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The endpoint's listener, or null (logged) when it cannot be had. */
ORXDllExport void *PRESPsService_getLocalEndpointListener(struct PRESPsService *service, void *endpoint,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores the service listener and its mask; when the service is enabled
 * and both are set, posts "SET SERVICE LISTENER" so that every enabled
 * endpoint's pending statuses of the mask are delivered. 0 (logged) when
 * the event cannot be posted (the listener stays stored). */
ORXDllExport int32_t PRESPsService_setServiceListener(struct PRESPsService *service,
                                                      struct PRESPsServiceListener *listener,
                                                      int32_t mask) ORX_NOEXCEPT;
ORXDllExport struct PRESPsServiceListener *PRESPsService_getServiceListener(struct PRESPsService *service) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_getServiceListenerMask(const struct PRESPsService *service) ORX_NOEXCEPT;
ORXDllExport const struct PRESPsServiceBuiltinChannelForwarder *
PRESPsService_getBuiltinChannelForwarder(struct PRESPsService *service) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsStatusNotification_h */
