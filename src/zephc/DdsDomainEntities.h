/* The DDS entity operations the monitoring library calls to build its own
 * participant and writers: a participant made by the participant factory
 * from a DDS_DomainParticipantQos, topics, explicit publishers that hand
 * their QoS to the writers they create, the entity lock and GUID, the
 * participant's built-in subscriber with its participant reader, and
 * ignoring a discovered participant. Each is a thin layer over
 * zephc::Participant:
 *
 *     DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant_disabled(
 *         DDS_DomainParticipantFactory_get_instance(), 2, &participantQos, NULL, 0);
 *     DDS_Monitoring_EventTypeSupport_register_type(p, "dds::monitoring::Event");
 *     DDS_Topic *t = DDS_DomainParticipant_create_topic(p, name, type, &topicQos, NULL, 0);
 *     DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(p, &publisherQos, NULL, 0);
 *     DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, t, &writerQos, NULL, 0);
 *     DDS_Entity_enable(DDS_DomainParticipant_as_entity(p));
 *     ...
 *     DDS_Publisher_delete_contained_entities(pub);
 *     DDS_DomainParticipant_delete_publisher(p, pub);
 *     DDS_DomainParticipant_delete_topic(p, t);
 *     DDS_DomainParticipantFactory_delete_participant(factory, p);
 *
 * What a caller sees differ from a full DDS:
 * - zephc makes its entities enabled: "create_participant_disabled" makes
 *   the participant (it announces itself at once) and DDS_Entity_enable
 *   checks the entity and answers OK. Writers made before the enable
 *   therefore publish at once; a caller that must not be heard yet writes
 *   nothing until it enabled them.
 * - A publisher is a record of this layer: each writer still has a group
 *   of its own in the core (zephc's rule), made with the publisher's
 *   partition; the other publisher policies have no zephc setting.
 * - The operations with a participant argument accept only participants
 *   this factory made (the entity lock, get_qos, the built-in subscriber):
 *   BAD_PARAMETER (null) for one made with zephc::Participant::create.
 * - Listeners and status masks are not read, but for the participant
 *   reader's data-available listener (DDS_DataReader_set_listener).
 *
 * Threads: creation and deletion from application threads; the entity
 * lock is a recursive lock of the participant record; the participant
 * reader's listener runs on a receive thread of the participant and may
 * take from the reader and ignore participants. Results: DDS return codes
 * (OK 0, ERROR 1, BAD_PARAMETER 3, PRECONDITION_NOT_MET 4, NO_DATA 11),
 * pointers null on failure; nothing throws. */
#ifndef zephc_DdsDomainEntities_h
#define zephc_DdsDomainEntities_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/DdsQos.h"
#include "zephc/DdsServiceRequest.h"

ORX_EXTERN_C_BEGIN

typedef struct DDS_Topic DDS_Topic;
typedef struct DDS_TopicDescription DDS_TopicDescription;
typedef struct DDS_Publisher DDS_Publisher;
typedef struct DDS_Subscriber DDS_Subscriber;
typedef struct DDS_Entity DDS_Entity;
typedef uint32_t DDS_StatusMask;

/* The data-available status bit of a listener mask. */
#define DDS_DATA_AVAILABLE_STATUS 0x400u

/* The built-in participant topic (its reader in the built-in subscriber). */
#define DDS_PARTICIPANT_TOPIC_NAME "DCPSParticipant"
/* The built-in service-request topic's name and DDS_GUID_t are those of
 * zephc/DdsServiceRequest.h. */

/* ---- Participants -------------------------------------------------------------- */

/* A participant of domainId with the settings of qos (see
 * DDS_ParticipantOptions_apply_qos), discovering over simple discovery on
 * the host's loopback interface and the domain's multicast group. Null
 * (logged by zephc) on failure. */
ORXDllExport DDS_DomainParticipant *
DDS_DomainParticipantFactory_create_participant_disabled(DDS_DomainParticipantFactory *factory, int32_t domainId,
                                                         const DDS_DomainParticipantQos *qos, const void *listener,
                                                         DDS_StatusMask mask) ORX_NOEXCEPT;
/* Deletes a participant of this factory with whatever it still holds.
 * BAD_PARAMETER for one the factory did not make. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipantFactory_delete_participant(
    DDS_DomainParticipantFactory *factory, DDS_DomainParticipant *participant) ORX_NOEXCEPT;
/* The factory of any participant (there is one per process). */
ORXDllExport DDS_DomainParticipantFactory *
DDS_DomainParticipant_get_participant_factoryI(DDS_DomainParticipant *participant) ORX_NOEXCEPT;
/* The QoS the participant was made with (a factory participant). */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_get_qos(DDS_DomainParticipant *participant,
                                                            DDS_DomainParticipantQos *qos) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_get_default_topic_qos(DDS_DomainParticipant *participant,
                                                                          DDS_TopicQos *qos) ORX_NOEXCEPT;
/* Whether the participant has security plug-ins. */
ORXDllExport DDS_Boolean DDS_DomainParticipant_isSecurityEnabled(DDS_DomainParticipant *participant) ORX_NOEXCEPT;
/* The participant's built-in service-request writer:
 * DDS_DomainParticipant_get_builtin_datawriterI of zephc/DdsServiceRequest.h. */
/* Ignores the participant of the instance handle (its GUID as the key
 * hash): zephc::Participant::ignoreParticipant. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_ignore_participant(DDS_DomainParticipant *participant,
                                                                       const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;

/* ---- Topics --------------------------------------------------------------------- */

/* A topic of a registered type. The topic QoS's policies have no zephc
 * setting. */
ORXDllExport DDS_Topic *DDS_DomainParticipant_create_topic(DDS_DomainParticipant *participant, const char *topicName,
                                                           const char *typeName, const DDS_TopicQos *qos,
                                                           const void *listener, DDS_StatusMask mask) ORX_NOEXCEPT;
/* PRECONDITION_NOT_MET while a writer uses it. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_delete_topic(DDS_DomainParticipant *participant,
                                                                 DDS_Topic *topic) ORX_NOEXCEPT;
ORXDllExport DDS_TopicDescription *DDS_Topic_as_topicdescription(DDS_Topic *topic) ORX_NOEXCEPT;
/* The topic's name; null for null. */
ORXDllExport const char *DDS_TopicDescription_get_name(const DDS_TopicDescription *topic) ORX_NOEXCEPT;

/* ---- Publishers and writers ----------------------------------------------------- */

ORXDllExport DDS_Publisher *DDS_DomainParticipant_create_publisher(DDS_DomainParticipant *participant,
                                                                   const DDS_PublisherQos *qos, const void *listener,
                                                                   DDS_StatusMask mask) ORX_NOEXCEPT;
/* PRECONDITION_NOT_MET while it holds writers. */
ORXDllExport DDS_ReturnCode_t DDS_DomainParticipant_delete_publisher(DDS_DomainParticipant *participant,
                                                                     DDS_Publisher *publisher) ORX_NOEXCEPT;
/* A writer of topic with the settings of qos (DDS_EndpointQos_from_writer_qos)
 * in the publisher's partition; null for a data-representation policy
 * DDS_DataRepresentationQosPolicy_refusal names. */
ORXDllExport DDS_DataWriter *DDS_Publisher_create_datawriter(DDS_Publisher *publisher, DDS_Topic *topic,
                                                             const DDS_DataWriterQos *qos, const void *listener,
                                                             DDS_StatusMask mask) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_Publisher_delete_datawriter(DDS_Publisher *publisher,
                                                              DDS_DataWriter *writer) ORX_NOEXCEPT;
/* Deletes every writer of the publisher; ERROR at the first that cannot go
 * (the rest stay). */
ORXDllExport DDS_ReturnCode_t DDS_Publisher_delete_contained_entities(DDS_Publisher *publisher) ORX_NOEXCEPT;
/* The QoS the publisher was made with. */
ORXDllExport DDS_ReturnCode_t DDS_Publisher_get_qos(const DDS_Publisher *publisher, DDS_PublisherQos *qos) ORX_NOEXCEPT;
/* The writers' number. */
ORXDllExport int32_t DDS_Publisher_get_writer_countI(const DDS_Publisher *publisher) ORX_NOEXCEPT;

/* ---- Entities ------------------------------------------------------------------- */

ORXDllExport DDS_Entity *DDS_DomainParticipant_as_entity(DDS_DomainParticipant *participant) ORX_NOEXCEPT;
ORXDllExport DDS_Entity *DDS_DataWriter_as_entity(DDS_DataWriter *writer) ORX_NOEXCEPT;
/* OK for a factory participant or a writer of a factory publisher (both
 * are enabled from their creation); BAD_PARAMETER otherwise. */
ORXDllExport DDS_ReturnCode_t DDS_Entity_enable(DDS_Entity *entity) ORX_NOEXCEPT;
/* The participant's entity lock (recursive), for a factory participant. */
ORXDllExport DDS_ReturnCode_t DDS_Entity_lock(DDS_Entity *entity) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_Entity_unlock(DDS_Entity *entity) ORX_NOEXCEPT;
/* The GUID of a factory participant (object id 0x000001C1) or of a writer
 * of a factory publisher. */
ORXDllExport DDS_ReturnCode_t DDS_Entity_get_guid(const DDS_Entity *entity, DDS_GUID_t *guid) ORX_NOEXCEPT;

/* ---- The built-in participant reader ------------------------------------------ */

/* What the participant reader reports of a discovered participant: its
 * GUID, the service kind it announces and its properties (each name and
 * value a string of the record, DDS_PropertyQosPolicy). */
typedef struct DDS_ParticipantBuiltinTopicData {
    DDS_GUID_t key;
    int32_t service_kind;
    DDS_PropertyQosPolicy property;
} DDS_ParticipantBuiltinTopicData;

typedef struct DDS_ParticipantBuiltinTopicDataSeq {
    DDS_ParticipantBuiltinTopicData **loaned; /* the reader's samples; owned by the reader until return_loan */
    int32_t length;
} DDS_ParticipantBuiltinTopicDataSeq;

/* The data-available callback of a reader listener. */
typedef void (*DDS_DataReaderListener_DataAvailableCallback)(void *listenerData, DDS_DataReader *reader);
typedef struct DDS_DataReaderListener {
    void *listener_data;
    DDS_DataReaderListener_DataAvailableCallback on_data_available;
} DDS_DataReaderListener;

/* The participant's built-in subscriber (a factory participant); null
 * otherwise. */
ORXDllExport DDS_Subscriber *
DDS_DomainParticipant_get_builtin_subscriber(DDS_DomainParticipant *participant) ORX_NOEXCEPT;
/* The reader of topicName in a built-in subscriber: the participant reader
 * for DDS_PARTICIPANT_TOPIC_NAME, null for any other. */
ORXDllExport DDS_DataReader *DDS_Subscriber_lookup_datareader(DDS_Subscriber *subscriber,
                                                              const char *topicName) ORX_NOEXCEPT;
/* Installs (null: removes) the participant reader's listener; only the
 * data-available callback, with DDS_DATA_AVAILABLE_STATUS in mask, is
 * called. BAD_PARAMETER for another reader. */
ORXDllExport DDS_ReturnCode_t DDS_DataReader_set_listener(DDS_DataReader *reader,
                                                          const DDS_DataReaderListener *listener,
                                                          DDS_StatusMask mask) ORX_NOEXCEPT;
/* Takes up to maxSamples (DDS_LENGTH_UNLIMITED: all) of the participant
 * reader's samples matching the masks, on loan in received and infos
 * (infos owning an empty buffer on entry). NO_DATA when none matched. */
ORXDllExport DDS_ReturnCode_t DDS_ParticipantBuiltinTopicDataDataReader_take(
    DDS_DataReader *reader, DDS_ParticipantBuiltinTopicDataSeq *received, DDS_SampleInfoSeq *infos, int32_t maxSamples,
    uint32_t sampleStates, uint32_t viewStates, uint32_t instanceStates) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_ParticipantBuiltinTopicDataDataReader_return_loan(
    DDS_DataReader *reader, DDS_ParticipantBuiltinTopicDataSeq *received, DDS_SampleInfoSeq *infos) ORX_NOEXCEPT;

/* The GUID behind an instance handle of the participant reader (the key
 * hash read back as four words, most significant octet first). */
ORXDllExport void DDS_InstanceHandle_to_guid_words(const DDS_InstanceHandle_t *handle, uint32_t words[4]) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsDomainEntities_h */
