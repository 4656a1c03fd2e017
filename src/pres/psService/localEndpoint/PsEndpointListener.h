/* Delivery of a reader's statuses to the application's listeners: for each
 * status the caller names, a copy of the status goes to the first listener
 * of the chain reader, subscriber, service whose mask has the status's
 * bit, the status's change counters are consumed when a listener took it
 * (put back otherwise), and the reader's status condition is triggered.
 * Data available first offers the subscriber's (or the service's) data on
 * readers; only when neither level asks for it does the data-available
 * chain run.
 *
 * Listeners run on the calling thread inside the reader row's exclusive
 * area. That area is re-entrant, so a listener may call the operations of
 * the same reader; the area of another endpoint has the same level and
 * may not be entered meanwhile: such a call fails (logged) instead of
 * risking a deadlock between two endpoints' areas. */
#ifndef pres_psService_PsEndpointListener_h
#define pres_psService_PsEndpointListener_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/Monitoring.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

#define PRES_MONITORING_METRIC_SAMPLE_REJECTED 1
#define PRES_MONITORING_METRIC_SAMPLE_LOST 5
#define PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED 2
#define PRES_MONITORING_METRIC_REQUESTED_INCOMPATIBLE_QOS 4
#define PRES_MONITORING_METRIC_SUBSCRIPTION_MATCHED 7
#define PRES_MONITORING_METRIC_OFFERED_INCOMPATIBLE_QOS 3
#define PRES_MONITORING_METRIC_PUBLICATION_MATCHED 5
#define PRES_MONITORING_METRIC_WRITER_LIVELINESS_CHANGED 6
/* ---- Deadline and liveliness statuses (PsServiceDeadline.h, PsServiceLiveliness.h) ---- */
#define PRES_MONITORING_METRIC_LIVELINESS_LOST 1
#define PRES_MONITORING_METRIC_OFFERED_DEADLINE_MISSED 2
#define PRES_MONITORING_METRIC_REQUESTED_DEADLINE_MISSED 3
/* ---- end ---- */

/* The monitoring hook (PRESMonitoring_g_pushEventMetricToDdsFunction) is
 * called with a copy of a status the endpoint just delivered, the
 * endpoint, its class code and the status's metric index. It is one
 * process-wide pointer set once by the monitoring library:
 * set succeeds (1) only while none is set, and a set hook stays, so that
 * endpoints on other threads read it without a lock and never see it
 * change under them. reset (0 then) is for tests. */
ORXDllExport int32_t PRESMonitoring_setPushEventMetricToDdsFunction(PRESMonitoringPushEventMetricFunction function)
    ORX_NOEXCEPT;
ORXDllExport PRESMonitoringPushEventMetricFunction PRESMonitoring_getPushEventMetricToDdsFunction(void) ORX_NOEXCEPT;
ORXDllExport void PRESMonitoring_resetPushEventMetricToDdsFunction(void) ORX_NOEXCEPT;

/* Delivers the reader statuses of statusMask (other bits are ignored) in
 * the order requested deadline missed, requested incompatible QoS, sample
 * rejected, liveliness changed, sample lost, subscription matched, data
 * available; a named status is delivered even without changes. A zero
 * mask: 1 at once. failReason (may be null) is PRES_RETURN_ERROR on return
 * in every case; 0 (logged) when the reader cannot be reached or is not
 * enabled, with the statuses unchanged. */
ORXDllExport int32_t PRESPsReader_callListener(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                               uint32_t statusMask, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The writer's counterpart: the statuses of statusMask in the order
 * offered deadline missed, offered incompatible QoS, liveliness lost,
 * liveliness changed, publication matched, reliable queue, service request
 * accepted, each to the first of writer, publisher, service (its writer
 * part) whose mask has the status's bit. failReason and the results as
 * for the reader. */
ORXDllExport int32_t PRESPsWriter_callListener(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                               uint32_t statusMask, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointListener_h */
