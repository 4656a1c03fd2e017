/* The local endpoints of the liveliness channel: a subscriber group with
 * the liveliness reader (0x000200C7; secure 0xFF0200C7 with a secure
 * topic), whose data-available listener turns each received message into a
 * refresh of the sending participant's liveliness, and a publisher group
 * with the liveliness writer (0x000200C2; secure 0xFF0200C2). Both are made
 * through the participant's attached service from the channel's property,
 * whose QoS records they complete in place.
 *
 * Lifecycle: created (disabled) -> enabled (group, then endpoints) -> shut
 * down (endpoints, then group; references cleared; repeatable) -> freed. A
 * record whose creation fails is shut down before it is freed. */
#ifndef pres_liveliness_InterParticipantEndpoints_h
#define pres_liveliness_InterParticipantEndpoints_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESInterParticipantData;
struct PRESParticipant;
struct PRESPsReader;
struct PRESPsReaderGroup;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct PRESTopic;
struct VRAKExclusiveArea;
struct VRAKWorker;

#define PRES_INTER_PARTICIPANT_WRITER_OID 0x000200C2u
#define PRES_INTER_PARTICIPANT_READER_OID 0x000200C7u
#define PRES_INTER_PARTICIPANT_SECURE_WRITER_OID 0xFF0200C2u
#define PRES_INTER_PARTICIPANT_SECURE_READER_OID 0xFF0200C7u

/* Filled by the channel's creator, copied whole into the channel. */
struct PRESInterParticipantProperty {
    struct PRESPsReaderProperty readerQos; /* caller presets locators, limits, protocol */
    struct PRESPsWriterProperty writerQos;
    struct PRESPsProtocolHeaderBlock endpointHead; /* copied to both QoS records */
    uint32_t guidPrefix[3];                        /* overwritten with the participant's */
    int32_t dataMaxLength;                         /* "PRESInterParticipantDataMaxLength" */
    int32_t endpointSetting;
    int32_t reliableReader; /* 0: best-effort liveliness readers */
    int32_t unused;
    int32_t skipAutomaticAfterManual;
};

struct PRESInterParticipantReader {
    struct PRESPsReader *reader;
    struct PRESPsReader *secureReader;
    struct PRESParticipant *participant;
    struct PRESPsReaderGroup *group;
    struct PRESPsReaderListener listener; /* onDataAvailable only */
    struct VRAKExclusiveArea *ea;
};

struct PRESInterParticipantWriter {
    struct PRESPsWriter *writer;
    struct PRESPsWriter *secureWriter;
    struct PRESParticipant *participant;
    struct PRESPsWriterGroup *group;
    struct VRAKExclusiveArea *ea;
};

ORXDllExport struct PRESInterParticipantReader *
PRESInterParticipantReader_new(struct PRESParticipant *participant, struct VRAKExclusiveArea *ea,
                               struct PRESTopic *topic, struct PRESTopic *secureTopic,
                               struct PRESInterParticipantProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipantReader_enable(struct PRESInterParticipantReader *reader,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipantReader_shutdown(struct PRESInterParticipantReader *reader,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes every sample, refreshes the senders' liveliness
 * (PRESInterParticipantReader_processSamples) and returns the loan. */
ORXDllExport void PRESInterParticipantReaderListener_onDataAvailable(struct PRESPsReaderListener *listener,
                                                                     struct PRESPsReader *reader,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport struct PRESInterParticipantWriter *
PRESInterParticipantWriter_new(struct PRESParticipant *participant, struct VRAKExclusiveArea *ea,
                               struct PRESTopic *topic, struct PRESTopic *secureTopic,
                               struct PRESInterParticipantProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipantWriter_enable(struct PRESInterParticipantWriter *writer,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Writes on the non-secure writer if asked, then on the secure one if asked
 * and present; a failure on one still tries the other (result 0). */
ORXDllExport int32_t PRESInterParticipantWriter_write(struct PRESInterParticipantWriter *writer, int32_t writeNonSecure,
                                                      int32_t writeSecure, struct PRESInterParticipantData *message,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys one variant's writer; a missing one is success. */
ORXDllExport int32_t PRESInterParticipantWriter_shutdownWriter(struct PRESInterParticipantWriter *writer,
                                                               int32_t secure, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipantWriter_shutdown(struct PRESInterParticipantWriter *writer,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_liveliness_InterParticipantEndpoints_h */
