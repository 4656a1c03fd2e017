/* The two local endpoints of the locator ping channel.
 *
 * PRESLocatorPingWriter (object id 0x00020182) is an anonymous best-effort
 * writer whose one remote reader, {0,0,0,0x00020187}, has the channel's
 * destinations as its locators; every ping is written with the one
 * destination it names as its target locator, so it leaves the process
 * for that locator alone. PRESLocatorPingReader (0x00020187) is an
 * anonymous reader of the peers' locator ping writers; its data-available
 * listener takes the pings and hands each alive one to
 * PRESLocatorPingChannel_onPing, which checks it and stamps the record.
 *
 * Lifecycle of each: new (endpoint created, not enabled) -> enable ->
 * shutdown (endpoint destroyed; repeatable) -> freed by the channel's
 * delete. The writer's writes and destination updates run under the
 * channel's writerGroupEa; the reader's listener runs on a receive thread.
 */
#ifndef pres_locatorPing_LocatorPingEndpoints_h
#define pres_locatorPing_LocatorPingEndpoints_h

#include <stdint.h>

#include "commend/anonw/AnonWriterService.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioDestinationList;
struct PRESLocatorPingChannel;
struct PRESLocatorPingMessage;
struct PRESParticipant;
struct PRESPsReader;
struct PRESPsReaderGroup;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct PRESTopic;
struct VRAKWorker;

struct PRESLocatorPingReader {
    struct PRESParticipant *participant;
    struct PRESPsReader *endpoint; /* null before creation and after shutdown */
    struct PRESPsReaderGroup *readerGroup;
    struct PRESPsReaderListener listener; /* onDataAvailable only */
    struct PRESLocatorPingChannel *channel;
};

struct PRESLocatorPingWriter {
    struct PRESParticipant *participant;
    struct PRESPsWriter *endpoint; /* null after shutdown */
    struct PRESPsWriterGroup *writerGroup;
    struct MIGRtpsGuid participantGuid;
    /* 1: writes succeed and send nothing. Written and read with relaxed
     * atomics (suspend and resume take no lock). */
    int32_t suspended;
    /* The one target locator of a write, reused by every write (under
     * writerGroupEa). */
    struct COMMENDAnonWriterServiceTargetLocator target;
    struct VRAKInlineList targets;
};

/* ---- Reader ------------------------------------------------------------------ */
/* Creates the reader endpoint (volatile, best effort, keep last 1, manual
 * by topic with an infinite lease, anonymous, locators of the
 * participant's) in readerGroup; null (logged) on failure. */
ORXDllExport struct PRESLocatorPingReader *PRESLocatorPingReader_new(struct PRESParticipant *participant,
                                                                     struct PRESPsReaderGroup *readerGroup,
                                                                     struct PRESTopic *topic,
                                                                     struct PRESLocatorPingChannel *channel,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESLocatorPingReader_enable(struct PRESLocatorPingReader *reader,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESLocatorPingReader_shutdown(struct PRESLocatorPingReader *reader,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Purges the instance of guid (the remote participant, 0x000001C1) from
 * the reader; an unknown instance is logged at REMOTE level. Always 1. */
ORXDllExport int32_t PRESLocatorPingReader_removeRemoteParticipantInstance(struct PRESLocatorPingReader *reader,
                                                                           const struct MIGRtpsGuid *guid,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes every ping and hands each alive one, with the GUID of the writer
 * that sent it, to PRESLocatorPingChannel_onPing; disposed and no-writers
 * samples are skipped, any other instance state is logged. */
ORXDllExport void PRESLocatorPingReaderListener_onDataAvailable(struct PRESPsReaderListener *listener,
                                                                struct PRESPsReader *reader,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Writer ------------------------------------------------------------------ */
/* Creates the anonymous writer endpoint (volatile, best effort, keep last
 * 1, no periodic resend) in writerGroup; null (logged) on failure. */
ORXDllExport struct PRESLocatorPingWriter *PRESLocatorPingWriter_new(struct PRESParticipant *participant,
                                                                     struct PRESPsWriterGroup *writerGroup,
                                                                     struct PRESTopic *topic,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Enables the endpoint, then hands it the destinations. */
ORXDllExport int32_t PRESLocatorPingWriter_enable(struct PRESLocatorPingWriter *writer,
                                                  struct ORXNetioDestinationList *destinations,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The writer's remote reader takes the enabled locators of destinations
 * as its whole locator set. Under writerGroupEa. */
ORXDllExport int32_t PRESLocatorPingWriter_updateDestinations(struct PRESLocatorPingWriter *writer,
                                                              struct ORXNetioDestinationList *destinations,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Writes message to message->locator alone (a locator that is no
 * destination of the writer receives nothing). Suspended: 1, nothing
 * sent. Under writerGroupEa. */
ORXDllExport int32_t PRESLocatorPingWriter_write(struct PRESLocatorPingWriter *writer,
                                                 struct PRESLocatorPingMessage *message,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESLocatorPingWriter_shutdown(struct PRESLocatorPingWriter *writer,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_locatorPing_LocatorPingEndpoints_h */
