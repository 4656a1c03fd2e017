/* Instance-state requests: a keyed reader that recovers instance states
 * asks a matched remote writer for the states of that writer's instances;
 * a local writer answers such requests.
 *
 *   reader side                               writer side
 *   scheduleIstRequestOrDispose (request)
 *     -> send event: "DDSServiceRequest"
 *        kind 3 written, directed      ---->  dispatchReceivedInstanceStateRequest
 *                                               -> process event (retried every
 *                                                  100 ms, at most 200 times, while
 *                                                  the instance-state reader or the
 *                                                  user reader is not matched and alive)
 *   dispatchInstanceStateResponse      <----  response written on the writer group's
 *     -> dispose of the request               instance-state writer, directed
 *     -> response queued (first in, first out)
 *     -> process-response event: the collator applies it
 *
 * The service record is one per publication/subscription service (hence
 * per participant), created by the first enabled instance-state endpoint
 * and kept until the service is deleted. Every event runs on the
 * facade's event thread; the two dispatch functions only check, queue and
 * post.
 *
 * Checks on what peers send: a request's reader must belong to the
 * participant that wrote the request sample. A response is accepted only
 * when the writer that sent it is of the participant that wrote the
 * response sample, the response names that writer and one of our readers,
 * the writer is matched and alive with that reader, and the reader has a
 * request to it outstanding (checked by the collator); anything else
 * changes nothing.
 */
#ifndef pres_psService_PsInstanceStateRequest_h
#define pres_psService_PsInstanceStateRequest_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct PRESCstReaderCollatorRemoteWriterQueue;
struct PRESPsService;
struct PRESPsServiceBuiltinChannelForwarder;
struct PRESPsServiceReaderRW;
struct PRESPsWriter;
struct VRAKWorker;
struct ZEPH_WriterHistory_InstanceStateDataResponse;

#define PRES_IST_SERVICE_REQUEST_WRITER_OBJECT_ID 0x00020082u
#define PRES_IST_SERVICE_REQUEST_SECURE_WRITER_OBJECT_ID 0xFF020082u
#define PRES_IST_SERVICE_REQUEST_READER_OBJECT_ID 0x00020087u
#define PRES_IST_SERVICE_REQUEST_SECURE_READER_OBJECT_ID 0xFF020087u
/* Processing attempts of a request beyond the first, and their spacing. */
#define PRES_IST_MAX_RETRIES 200
#define PRES_IST_RETRY_FRACTION 0x19999999u /* 100 ms */

/* The presentation form of a request, converted to and from a
 * "DDSServiceRequest" sample of kind 3 by the forwarder. */
struct PRESInstanceStateRequest {
    struct VRAKSequenceNumber sequenceNumber;
    struct MIGRtpsGuid writerGuid; /* the remote writer asked */
    uint32_t writerGroupId;
    uint32_t readerGroupId;
    int32_t session;
    struct MIGRtpsGuid readerGuid; /* the requesting reader (filled on reception) */
};

/* The record of a send event (request or dispose). */
struct PRESIstSendEventInfo {
    struct VRAKSequenceNumber sequenceNumber; /* zero for a dispose */
    struct MIGRtpsGuid readerGuid;            /* the local reader */
    struct MIGRtpsGuid writerGuid;            /* the remote writer */
    uint32_t readerGroupId;                   /* zero for a dispose */
    uint32_t writerGroupId;                   /* zero for a dispose */
    uint32_t requestWriterGroupId;            /* group of the service-request writer used */
    int32_t session;                          /* zero for a dispose */
    int32_t isRequest;
    int32_t secure;
};

/* The record of a process-request event. */
struct PRESIstProcessEventInfo {
    struct VRAKSequenceNumber sequenceNumber;
    struct MIGRtpsGuid readerGuid;
    struct MIGRtpsGuid writerGuid;
    uint32_t readerGroupId;
    uint32_t writerGroupId;
    int32_t session;
    int32_t retryCount; /* attempts so far beyond the first */
};

/* An event listener of the service, reaching its publication/subscription
 * service. */
struct PRESIstEventListener {
    struct ORXEventListener parent; /* first member */
    struct PRESPsService *service;
};

/* A queued response of a reader (in its RW record's instanceStateResponses,
 * oldest first); owns its copy of the response. */
struct PRESIstResponseNode {
    struct VRAKInlineListNode node; /* first member */
    struct MIGRtpsGuid writerGuid;  /* the writer that sent it */
    struct ZEPH_WriterHistory_InstanceStateDataResponse *response;
};

struct PRESInstanceStateRequestService {
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder; /* not owned */
    void *requestSample;                                          /* "DDSServiceRequest" kind 3; owned */
    struct PRESPsWriter *serviceRequestWriter;
    struct PRESPsWriter *secureServiceRequestWriter; /* null without authentication */
    struct PRESIstEventListener sendListener;
    struct PRESIstEventListener processRequestListener;
    struct PRESIstEventListener processResponseListener;
};

/* Creates and enables the service's instance-state request service unless
 * it has one. 1, or 0 (logged; nothing kept). */
ORXDllExport int32_t PRESInstanceStateRequestService_assert(struct PRESPsService *service,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes the service's instance-state request service (none: nothing). */
ORXDllExport void PRESInstanceStateRequestService_delete(struct PRESPsService *service,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the send event of a request (isRequest 1: the remote writer's
 * GUID, its group id and the sequence number from which states are asked)
 * or of the dispose of an answered request (isRequest 0: writerGroupId and
 * sequenceNumber ignored). A request is noted as outstanding in the
 * reader's collator, so that only its answer is applied. Called in the
 * reader's RW area. */
ORXDllExport void PRESInstanceStateRequestService_scheduleIstRequestOrDispose(
    struct PRESPsService *service, struct PRESPsServiceReaderRW *readerRW, int32_t isRequest,
    const struct MIGRtpsGuid *writerGuid, uint32_t writerGroupId, const struct VRAKSequenceNumber *sequenceNumber,
    int32_t session, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A keyed reader's queue of the remote writer writerGuid became active
 * again: the writer, lost, matched again or was heard again. When the
 * reader's collator recovers instance states (reliable, live stream) and
 * received samples from the writer before, asks the writer for the
 * instance states it changed after the last of them (a request from that
 * sequence number, for the queue's session). Nothing when the service has
 * no instance-state request service (no instance-state endpoint to take
 * the answer). Called in the reader's RW area. */
ORXDllExport void PRESInstanceStateRequestService_requestMissedStates(
    struct PRESPsService *service, struct PRESPsServiceReaderRW *readerRW,
    const struct PRESCstReaderCollatorRemoteWriterQueue *queue, const struct MIGRtpsGuid *writerGuid,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes the request or dispose of info. 1, or 0 (logged). */
ORXDllExport int32_t PRESInstanceStateRequestService_sendRequestOrDispose(struct PRESPsService *service,
                                                                          const struct PRESIstSendEventInfo *info,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Answers a request; *retry 1 when it must be tried again later (the
 * instance-state reader or the user reader not matched or not alive yet,
 * or a write time-out). 1, or 0 (logged) on a failure that drops it. */
ORXDllExport int32_t PRESInstanceStateRequestService_processRequest(struct PRESPsService *service, int32_t *retry,
                                                                    const struct PRESIstProcessEventInfo *info,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A received "DDSServiceRequest" sample of kind 3. An invalid sample (a
 * dispose) is ignored with 1. 0 (logged) when the service has none, the
 * sample does not transform, its reader is not of the participant that
 * wrote it, or the process event cannot be posted. */
ORXDllExport int32_t PRESPsService_dispatchReceivedInstanceStateRequest(struct PRESPsService *service,
                                                                        const char *topicName, int32_t kind,
                                                                        const void *sample, const uint8_t *sampleInfo,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A response received by the instance-state reader of readerGuid's group
 * from the user writer writerGuid, in a sample written by the participant
 * sourcePrefix (the API library reads it from the sample). Checked as the
 * top comment says; an accepted response schedules the dispose of the
 * request, is copied to the back of the reader's queue and the reader's
 * process-response event is posted. 1 accepted; 0 (logged) refused or
 * failed, nothing kept. sourcePrefix is an addition the API library must
 * give: without it a third participant could answer in a writer's name. */
ORXDllExport int32_t PRESPsService_dispatchInstanceStateResponse(
    struct PRESPsService *service, const struct ZEPH_WriterHistory_InstanceStateDataResponse *response,
    const struct MIGRtpsGuid *readerGuid, const struct MIGRtpsGuid *writerGuid,
    const struct MIGRtpsGuidPrefix *sourcePrefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Frees the responses still queued on a reader's RW record (its
 * finalization). */
ORXDllExport void PRESInstanceStateRequestService_dropResponses(struct PRESPsServiceReaderRW *readerRW) ORX_NOEXCEPT;

/* The three event handlers (ORXEventListenerOnEventFunction). */
ORXDllExport int32_t PRESInstanceStateEventListener_onSendRequestOrDisposeEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInstanceStateEventListener_onProcessRequestEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInstanceStateEventListener_onProcessResponseEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsInstanceStateRequest_h */
