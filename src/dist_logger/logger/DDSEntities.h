/* The distributed logger's DDS entities: a participant (its own, or one the
 * application gives in the options), the four topics "orx/distlog",
 * "orx/distlog/administration/state", ".../command_request" and
 * ".../command_response", the log-message, State and command-response
 * writers and, with remote administration, the command-request reader on
 * the content-filtered topic "CommandRequestContentFilteredTopic", which
 * passes only requests whose target is this application's (host id, app
 * id).
 *
 *     ORX_DL_DDSEntities *e = ORX_DL_DDSEntities_create(logger, factory);
 *     ...                                   // writers, reader, ids
 *     ORX_DL_DDSEntities_delete(e);         // in order, see below
 *
 * Entities are zephc's: the participant is a zephc::Participant, which
 * gives every writer and reader a publisher or subscriber of its own, so
 * the record holds no publisher or subscriber; the presentation the logger
 * asks of them (instance scope, neither coherent nor ordered access) is
 * the one zephc's groups have. zephc endpoints always have shared
 * ownership, automatic liveliness, a zero latency budget, no deadline and
 * order by reception time, the settings the logger imposes; the QoS
 * records here carry reliability, durability and history, which do differ.
 *
 * A topic found by name in the participant is used and never deleted; a
 * type the record registered is unregistered when it is deleted (so that
 * a participant given by the application can host a logger again). Deletion
 * order: the command reader, the three writers, the content-filtered topic,
 * the created topics (log, state, command request, command response), the
 * registered types, and the participant when it was created here.
 *
 * Creation is all or nothing: the first failure prints its line, deletes
 * what exists and returns null. Creation and deletion run on the thread
 * that creates or finalizes the logger.
 */
#ifndef dist_logger_logger_DDSEntities_h
#define dist_logger_logger_DDSEntities_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/DdsQos.h"
#include "zephc/DdsWriterListener.h"

#define ORX_DL_LOG_TOPIC_NAME "orx/distlog"
#define ORX_DL_STATE_TOPIC_NAME "orx/distlog/administration/state"
#define ORX_DL_COMMAND_REQUEST_TOPIC_NAME "orx/distlog/administration/command_request"
#define ORX_DL_COMMAND_RESPONSE_TOPIC_NAME "orx/distlog/administration/command_response"
#define ORX_DL_COMMAND_REQUEST_FILTERED_TOPIC_NAME "CommandRequestContentFilteredTopic"
#define ORX_DL_COMMAND_REQUEST_FILTER_EXPRESSION                                                                       \
    "targetHostAndAppId.rtps_host_id = %0 and targetHostAndAppId.rtps_app_id = %1"

ORX_EXTERN_C_BEGIN

struct ORX_DL_DistLogger;

/* Called on a receive thread of the participant when command requests are
 * in the reader (the logger's listener, installed after creation). */
typedef void (*ORX_DL_CommandRequestCallback)(void *listenerData, DDS_DataReader *reader);

typedef struct ORX_DL_DDSEntities {
    int32_t ownsParticipant; /* 1: created here (and deleted here) */
    DDS_DomainParticipantFactory *participantFactory;
    DDS_DomainParticipant *participant;
    void *logTopic; /* zephc::Topic */
    DDS_DataWriter *logMessageWriter;
    void *stateTopic;
    DDS_DataWriter *stateWriter;
    /* The State writer's data request and return (listener data: the
     * logger). */
    DDS_DataWriterListener stateWriterListener;
    void *commandRequestTopic;
    void *commandRequestFilteredTopic; /* zephc::ContentFilteredTopic */
    DDS_DataReader *commandRequestReader;
    void *commandResponseTopic;
    DDS_DataWriter *commandResponseWriter;
    /* Each the topic when created here, null when found and used. */
    void *createdLogTopic;
    void *createdStateTopic;
    void *createdCommandRequestTopic;
    void *createdCommandResponseTopic;
    /* Bit i set: the type of topic i (log, state, request, response) was
     * registered here. */
    uint32_t registeredTypes;
    int32_t hostId; /* the participant's GUID prefix host and app ids */
    int32_t appId;
    const char *qosLibrary; /* the options', borrowed */
    const char *qosProfile;
    /* The logger's command listener: set once the reader exists and read
     * by the reader's callback (atomically: it runs on a receive thread). */
    ORX_DL_CommandRequestCallback commandCallback;
    void *commandListenerData;
} ORX_DL_DDSEntities;

/* The record with every entity, or null (printed). */
ORXDllExport ORX_DL_DDSEntities *ORX_DL_DDSEntities_create(struct ORX_DL_DistLogger *logger,
                                                           DDS_DomainParticipantFactory *factory) ORX_NOEXCEPT;
/* Zero-fills the record; a null record prints "ORX_DL_DDSEntities is NULL". */
ORXDllExport void ORX_DL_DDSEntities_initialize(ORX_DL_DDSEntities *self) ORX_NOEXCEPT;
/* Deletes the entities in the order above; each failure is printed and
 * the deletion goes on. 0 (OK) or 1 (ERROR) when a deletion failed; 0 with
 * a print for a null record. The record is left zero-filled. */
ORXDllExport DDS_ReturnCode_t ORX_DL_DDSEntities_deleteContainedEntities(ORX_DL_DDSEntities *self) ORX_NOEXCEPT;
/* deleteContainedEntities, then frees the record; null ignored. */
ORXDllExport void ORX_DL_DDSEntities_delete(ORX_DL_DDSEntities *self) ORX_NOEXCEPT;
/* Whether the library lists the profile (exact names); false when either
 * name is null or empty or the library is unknown. */
ORXDllExport int32_t ORX_DL_DDSEntities_isQosProfileFound(const ORX_DL_DDSEntities *self, const char *library,
                                                          const char *profile) ORX_NOEXCEPT;
/* The QoS of an entity of the topic: the profile's when the record's
 * library and profile are found, else the defaults, with the logger's
 * rules on top (DDSEntities.cpp). A DDS return code.
 * Data representation, beyond the ownership, reliability, durability and
 * history rules: unless the QoS obtained lists representations of its own,
 * the writers of the log, State and command-response topics write XCDR2
 * (PL_CDR2), which XTypes peers that take no XCDR1
 * for mutable types read, and the command reader takes XCDR and XCDR2. A
 * reader of the logger's topics must therefore list XCDR2; one that takes
 * XCDR alone (the DDS default) does not match the logger's writers. */
ORXDllExport DDS_ReturnCode_t ORX_DL_DDSEntities_getTopicQos(const ORX_DL_DDSEntities *self, DDS_TopicQos *qos,
                                                             const char *topicName) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t ORX_DL_DDSEntities_getDataWriterQos(const ORX_DL_DDSEntities *self,
                                                                  DDS_DataWriterQos *qos,
                                                                  const char *topicName) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t ORX_DL_DDSEntities_getDataReaderQos(const ORX_DL_DDSEntities *self,
                                                                  DDS_DataReaderQos *qos,
                                                                  const char *topicName) ORX_NOEXCEPT;
/* Installs (or with a null callback removes) the logger's command listener. */
ORXDllExport void ORX_DL_DDSEntities_setCommandListener(ORX_DL_DDSEntities *self,
                                                        ORX_DL_CommandRequestCallback callback,
                                                        void *listenerData) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dist_logger_logger_DDSEntities_h */
