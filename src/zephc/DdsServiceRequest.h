/* The builtin service request channel as the monitoring library and its
 * requesters use it: the service-request sample of the DDS API, the write
 * parameters that carry a related source GUID, the channel's writer (write,
 * dispose, wait for acknowledgements) and the routing of received
 * remote-administration samples: a request (service id 4) goes to the
 * dispatch-command slot of the monitoring class installed in the
 * participant, a reply or its dispose (service id 5) to the requester's
 * listener.
 *
 *     DDS_DataWriter *w = DDS_DomainParticipant_get_builtin_datawriterI(p, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
 *     DDS_ServiceRequest s = DDS_SERVICE_REQUEST_DEFAULT;   // then service_id, instance_id, request_body
 *     DDS_WriteParams_t wp = DDS_WRITEPARAMS_DEFAULT;       // then related_source_guid
 *     DDS_DataWriter_write_w_params_untyped_generalI(w, &target, &s, &wp);
 *
 * A body holds at most PRES_SERVICE_REQUEST_BODY_MAX octets; a longer one
 * is refused (BAD_PARAMETER) before anything is sent. The target handle is
 * the instance handle of the GUID of the peer's service request reader
 * (entity id 0x00020087): the sample goes to that reader alone; the nil
 * handle sends it to every matched reader.
 *
 * Threads: the writer operations may be called on any thread (the calling
 * thread's worker of the participant is used). The routes are read on the
 * receive thread that delivered the sample, outside the participant's
 * area; what they point to must stay valid until the participant is
 * deleted or the route is cleared while no traffic arrives.
 */
#ifndef zephc_DdsServiceRequest_h
#define zephc_DdsServiceRequest_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN

#define DDS_SERVICE_REQUEST_TOPIC_NAME "PRESServiceRequest"
/* The remote-administration service ids. */
#define DDS_MONITORING_SERVICE_REQUEST_ID 4
#define DDS_MONITORING_SERVICE_REPLY_ID 5
/* The entity id of a participant's builtin service request reader. */
#define DDS_SERVICE_REQUEST_READER_ENTITY_ID 0x00020087u

typedef struct DDS_ServiceRequest {
    int32_t service_id;
    DDS_GUID_t instance_id; /* the key */
    DDS_UInt8Seq request_body;
} DDS_ServiceRequest;
/* Service id 0, unknown instance, an empty body without a buffer. */
extern ORXDllVariable const DDS_ServiceRequest DDS_SERVICE_REQUEST_DEFAULT;
ORXDllExport void DDS_ServiceRequest_finalize(DDS_ServiceRequest *sample) ORX_NOEXCEPT;


/* What a received service-request sample comes with. */
typedef struct DDS_ServiceRequestSampleInfo {
    uint8_t valid_data;                      /* 0: a dispose */
    DDS_InstanceHandle_t publication_handle; /* the writer that sent it */
    DDS_GUID_t related_source_guid;          /* unknown when not sent */
    int32_t publication_sequence_number_high;
    uint32_t publication_sequence_number_low;
} DDS_ServiceRequestSampleInfo;

/* A requester's handler of received replies and their disposes (service
 * id 5), on the receive thread; it copies what it keeps. */
typedef struct DDS_ServiceRequestListener {
    void (*on_sample)(void *listener_data, const DDS_ServiceRequest *sample, const DDS_ServiceRequestSampleInfo *info);
    void *listener_data;
} DDS_ServiceRequestListener;


/* The participant's builtin writer of topicName: only the service request
 * channel's (DDS_SERVICE_REQUEST_TOPIC_NAME); null for another name or a
 * participant without the channel. reserved is not read. */
ORXDllExport DDS_DataWriter *DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant *participant,
                                                                           const char *topicName,
                                                                           int32_t reserved) ORX_NOEXCEPT;
/* Routes every received request (service id 4) to the dispatchCommand
 * operation at the head of monitoringClass (an ORX_MonitoringClassHead of
 * zephc/DdsMonitoring.h; null: requests are dropped). Both route setters
 * return once no receive thread is inside a route of the participant any
 * more (a route that sets them itself is not waited for), so that the
 * caller may free what the old route reached. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_set_monitoring_classI(DDS_DomainParticipant *participant,
                                                                          void *monitoringClass) ORX_NOEXCEPT;
/* Routes every received reply and reply dispose (service id 5) to the
 * listener (null: they are dropped). */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_set_service_request_listenerI(
    DDS_DomainParticipant *participant, const DDS_ServiceRequestListener *listener) ORX_NOEXCEPT;

/* Writes (or disposes the instance of) a DDS_ServiceRequest on the
 * channel's writer to target (null or nil: every matched reader), with the
 * parameters' related source GUID (params may be null). OK; BAD_PARAMETER
 * for a writer that is not the channel's, a null sample or a body too
 * long; TIMEOUT when the writer has no room (it never blocks); ERROR when
 * the core refuses the write. */
ORXDllExport DDS_ReturnCode_t
DDS_DataWriter_write_w_params_untyped_generalI(DDS_DataWriter *writer, const DDS_InstanceHandle_t *target,
                                               const void *sample, const DDS_WriteParams_t *params) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t
DDS_DataWriter_dispose_w_params_untyped_generalI(DDS_DataWriter *writer, const DDS_InstanceHandle_t *target,
                                                 const void *sample, const DDS_WriteParams_t *params) ORX_NOEXCEPT;
/* Unregisters the sample's instance once its exchange is over, so that
 * its room in the writer (which holds few instances) is given back once
 * every matched reader acknowledged it; a directed unregistration (to
 * target) gives it back as the nil target does. Same results. */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_unregister_instance_w_params_untyped_generalI(
    DDS_DataWriter *writer, const DDS_InstanceHandle_t *target, const void *sample,
    const DDS_WriteParams_t *params) ORX_NOEXCEPT;
/* Blocks until the channel writer's samples are acknowledged, at most
 * timeout (null: no limit). OK, TIMEOUT, BAD_PARAMETER, ERROR. */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_wait_for_acknowledgments(DDS_DataWriter *writer,
                                                                      const DDS_Duration_t *timeout) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsServiceRequest_h */
