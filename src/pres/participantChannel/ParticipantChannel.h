/* A participant channel: the builtin entities through which the local
 * participant publishes its own participant data and receives that of the
 * remote participants. Up to two topics (plain and secure), a builtin
 * writer group (kind 0xC8) and reader group (kind 0xC9), and up to four
 * endpoints: a non-secure and a secure writer and reader. The participant
 * announcement channel and the participant configuration channel embed
 * one at the start of their records and supply the four endpoint
 * initialisers that decide each endpoint's QoS.
 *
 * Lifecycle: initialised (entities created, disabled) -> enabled (topics,
 * writer group, writers -- each registering the channel's one instance,
 * keyed by the participant's GUID -- reader group, readers) -> disposed
 * (the instance disposed on both writers, every remote endpoint of the
 * channel removed; enabled stays 1) -> finalised (entities gone, enabled
 * 0). A failed initialisation finalises what it made; a failed enable
 * keeps what it enabled and can be retried; finalisation stops at the
 * first group or topic it cannot delete and continues from there when
 * called again.
 *
 * No lock of its own: entity operations run under the service's and the
 * groups' areas, and the owner serialises initialisation, enable, dispose
 * and finalisation. Results: 1 success, 0 failure (logged under the
 * participant-channel submodule with the function's name). */
#ifndef pres_participantChannel_ParticipantChannel_h
#define pres_participantChannel_ParticipantChannel_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/collator/Collator.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct DISCBuiltinEndpointParameter;
struct PRESParticipant;
struct PRESPsReader;
struct PRESPsReaderGroup;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct PRESTopic;
struct VRAKExclusiveArea;
struct VRAKWorker;

#define PRES_PARTICIPANT_CHANNEL_PARTICIPANT_OID 0x000001C1u
#define PRES_PARTICIPANT_CHANNEL_WRITER_GROUP_KIND 0xC8u
#define PRES_PARTICIPANT_CHANNEL_READER_GROUP_KIND 0xC9u
#define PRES_PARTICIPANT_CHANNEL_STATUS_MASK 0x1EEFFF
/* The data-on-readers status bit, left out of the channel groups' mask. */
#define PRES_PARTICIPANT_CHANNEL_DATA_ON_READERS 0x4u

struct PRESParticipantChannel;

/* Locators handed in: count entries at locators. */
struct PRESParticipantChannelLocatorList {
    uint32_t count;
    const struct ORXNetioLocator *locators;
};

/* What the channels read of a remote participant's announced data (the
 * discovery plug-in fills it from the builtin participant data). */
struct PRESParticipantChannelRemoteData {
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    struct ORXNtpTime leaseDuration;
    uint32_t builtinEndpointMask;
    uint32_t vendorBuiltinEndpointMask;
    struct PRESParticipantChannelLocatorList metatrafficUnicastLocators;
    struct PRESParticipantChannelLocatorList metatrafficMulticastLocators;
};

/* The two words of an endpoint's security attributes a channel keeps: the
 * protection masks and the algorithm masks. Zero for non-secure ones. */
struct PRESParticipantChannelSecurityAttributes {
    uint64_t protection; /* bitmask in the low word, plug-in bitmask in the high word */
    uint64_t algorithms;
};

struct PRESParticipantChannelWriter {
    struct PRESInstanceHandle instanceHandle; /* of the channel's instance once enabled */
    struct PRESPsWriter *writer;              /* set by the initialiser */
    struct PRESParticipantChannelSecurityAttributes securityAttributes;
    struct PRESParticipantChannel *channel;
};

struct PRESParticipantChannelReader {
    struct PRESPsReader *reader; /* set by the initialiser */
    struct PRESPsReaderListener listener;
    struct PRESParticipantChannelSecurityAttributes securityAttributes;
    struct PRESParticipantChannel *channel;
};

typedef int32_t (*PRESParticipantChannelReaderInitializer)(struct PRESParticipantChannelReader *reader, void *owner,
                                                           struct PRESParticipantChannel *channel,
                                                           const struct PRESPsReaderListener *listener,
                                                           struct VRAKWorker *worker);
typedef int32_t (*PRESParticipantChannelWriterInitializer)(struct PRESParticipantChannelWriter *writer, void *owner,
                                                           struct PRESParticipantChannel *channel,
                                                           struct VRAKWorker *worker);

/* The common part of the concrete channels' properties. The starting QoS
 * records (locators, limits, protocol settings; the initialisers complete
 * them in a copy) and the CDR padding kind are read by the initialisers
 * only. */
struct PRESParticipantChannelProperty {
    struct PRESPsWriterProperty writerQos;
    struct PRESPsReaderProperty readerQos;
    int32_t cdrPaddingKind; /* 0 zero padding, 1 not set, 2 automatic */
    PRESParticipantChannelReaderInitializer initializeNonSecureReader;
    PRESParticipantChannelReaderInitializer initializeSecureReader;
    PRESParticipantChannelWriterInitializer initializeNonSecureWriter;
    PRESParticipantChannelWriterInitializer initializeSecureWriter;
    int32_t nonSecureEnabled;
    int32_t secureEnabled;
    uint32_t nonSecureWriterOid;
    uint32_t secureWriterOid;
    uint32_t nonSecureReaderOid;
    uint32_t secureReaderOid;
};

struct PRESParticipantChannel {
    struct MIGRtpsGuid guid; /* the participant's, object id 0x000001C1; the instance's key */
    struct PRESParticipant *participant;
    struct COMMENDFacade *facade;
    struct PRESPsWriterGroup *writerGroup;
    struct PRESParticipantChannelWriter *nonSecureWriter;
    struct PRESParticipantChannelWriter *secureWriter;
    struct PRESPsReaderGroup *readerGroup;
    struct PRESParticipantChannelReader *nonSecureReader;
    struct PRESParticipantChannelReader *secureReader;
    struct PRESTopic *topic;
    struct PRESTopic *secureTopic;
    int32_t enabled;
    const char *topicName;
    const char *secureTopicName;
    const char *typeName;
    struct PRESParticipantChannelProperty *property;
    struct PRESPropertyQosPolicy endpointPropertyPolicy;
    PRESParticipantChannelReaderInitializer initializeNonSecureReader;
    PRESParticipantChannelReaderInitializer initializeSecureReader;
    PRESParticipantChannelWriterInitializer initializeNonSecureWriter;
    PRESParticipantChannelWriterInitializer initializeSecureWriter;
};

ORXDllExport int32_t PRESParticipantChannel_initialize(
    struct PRESParticipantChannel *channel, struct PRESParticipant *participant,
    struct VRAKExclusiveArea *readerGroupArea, struct VRAKExclusiveArea *writerGroupArea,
    struct PRESParticipantChannelProperty *property, const struct PRESPropertyQosPolicy *endpointPropertyPolicy,
    const char *topicName, const char *secureTopicName, const char *typeName,
    const struct PRESPsReaderListener *readerListener, void *owner, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Whether the channel is enabled, read atomically: the readers' listeners
 * ask it on the receive thread while the channel may be finalized. */
ORXDllExport int32_t PRESParticipantChannel_isEnabled(const struct PRESParticipantChannel *channel) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannel_finalize(struct PRESParticipantChannel *channel,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannel_enable(struct PRESParticipantChannel *channel,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannelWriter_enable(struct PRESParticipantChannelWriter *writer,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannelReader_enable(struct PRESParticipantChannelReader *reader,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Non-secure writer first; a failure there returns 0 without trying the
 * secure one. sequenceNumber (may be null) receives the written sample's
 * number (the secure writer's when both write). */
ORXDllExport int32_t PRESParticipantChannel_write(struct PRESParticipantChannel *channel,
                                                  struct VRAKSequenceNumber *sequenceNumber, int32_t writeSecure,
                                                  int32_t writeNonSecure, void *sample,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannel_dispose(struct PRESParticipantChannel *channel,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannel_removeAllRemoteEndpoints(struct PRESParticipantChannel *channel,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A remote endpoint the service does not know counts as removed. */
ORXDllExport int32_t PRESParticipantChannel_removeNonSecureRemoteWriter(
    struct PRESParticipantChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantChannel_removeNonSecureRemoteEndpoints(
    struct PRESParticipantChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* failReason (may be null): PRES_RETURN_NOT_FOUND when no reader has
 * readerOid, else the service's code. */
ORXDllExport int32_t PRESParticipantChannel_setReaderListener(struct PRESParticipantChannel *channel,
                                                              PRESReturnCode_t *failReason, uint32_t readerOid,
                                                              const struct PRESPsReaderListener *listener,
                                                              int32_t statusMask,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Always 1; listener untouched when no reader has readerOid. */
ORXDllExport int32_t PRESParticipantChannel_getReaderListener(const struct PRESParticipantChannel *channel,
                                                              struct PRESPsReaderListener *listener,
                                                              uint32_t readerOid) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReader *
PRESParticipantChannel_getNonsecureReader(const struct PRESParticipantChannel *channel) ORX_NOEXCEPT;
/* The channel must have a non-secure writer. */
ORXDllExport const struct VRAKWeakReference *
PRESParticipantChannel_getNonSecureWriterWR(const struct PRESParticipantChannel *channel) ORX_NOEXCEPT;

/* ---- Shared by the concrete channels' initialisers ---- */
/* Fills attributes for the secure endpoint objectId of the channel's
 * secure topic, with the valid bit and extraBits set and key protection
 * cleared (warned with warningFormat, which takes the topic name and the
 * object id); writes the masks into the endpoint's discovery parameter.
 * 0 when the attributes cannot be had. */
ORXDllExport int32_t PRESParticipantChannel_getSecureEndpointAttributes(
    struct PRESParticipantChannel *channel, struct PRESParticipantChannelSecurityAttributes *attributes,
    struct DISCBuiltinEndpointParameter *parameter, uint32_t objectId, uint32_t extraBits, const char *method,
    const char *warningFormat, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Creates a local endpoint from its property in the channel's reader
 * (listener non-null) or writer group, on the plain or secure topic. */
ORXDllExport void *PRESParticipantChannel_createEndpoint(struct PRESParticipantChannel *channel, int32_t secure,
                                                         uint32_t objectId, const void *qos,
                                                         struct PRESPsReaderListener *listener, int32_t statusMask,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participantChannel_ParticipantChannel_h */
