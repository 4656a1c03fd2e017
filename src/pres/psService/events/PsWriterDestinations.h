/* What the protocol writers tell the service about a local writer's
 * destinations: a remote reader that cannot be reached at a locator (the
 * writer sample listener's destination-unreachable operation, offered to
 * the writer's listener chain), and a locator that a writer started or
 * stopped sending to (the writer status listener), which reaches the
 * service's writer locator listener through an event on the facade's event
 * thread. */
#ifndef pres_psService_PsWriterDestinations_h
#define pres_psService_PsWriterDestinations_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct COMMENDWriterSampleListener;
struct COMMENDWriterStatusListener;
struct MIGRtpsGuid;
struct ORXEventCookie;
struct ORXEventListener;
struct ORXNetioLocator;
struct ORXNtpTime;
struct PRESPsService;
struct VRAKWorker;

/* Status bit of the writer listener's destination-unreachable slot. */
#define PRES_PS_STATUS_DESTINATION_UNREACHABLE 0x10000u

/* The service's event listener records of the two locator-pair events. */
#define PRES_PS_SERVICE_NEW_WRITER_LOCATOR_PAIR_RECORD 34
#define PRES_PS_SERVICE_DELETE_WRITER_LOCATOR_PAIR_RECORD 35

/* The writer of writerCookie cannot reach the remote reader readerGuid at
 * locator: the first level of the writer's listener chain whose mask has
 * PRES_PS_STATUS_DESTINATION_UNREACHABLE gets the reader's instance handle
 * and the locator. No status record or condition changes. 1, or 0 (logged)
 * when the writer cannot be opened or is not enabled. */
ORXDllExport int32_t PRESPsService_writerSampleListenerOnDestinationUnreachable(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, const struct MIGRtpsGuid *readerGuid,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A protocol writer of the writer of writerCookie started (isNew 1) or
 * stopped (0) sending to locator: posts a locator-pair event (one per
 * pair) that tells the service's writer locator listener. Builtin writers
 * (object id bit 0x80) are not reported (1). 0 (logged) when the writer's
 * row cannot be reached or the event cannot be posted. No row area is
 * entered: only the row's key is read. */
ORXDllExport int32_t PRESPsService_writerStatusListenerOnNewOrDeletedWriterLocatorPair(
    const struct COMMENDWriterStatusListener *listener, const void *writerCookie, uint32_t writerObjectId,
    const struct ORXNetioLocator *locator, int32_t isNew, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_writerStatusListenerOnNewWriterLocatorPair(
    const struct COMMENDWriterStatusListener *listener, const void *writerCookie, uint32_t writerObjectId,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_writerStatusListenerOnDeletedWriterLocatorPair(
    const struct COMMENDWriterStatusListener *listener, const void *writerCookie, uint32_t writerObjectId,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One locator-pair event: finds the writer by the cookie's row key, opens
 * its row and calls the service's writer locator listener (new or deleted
 * operation by isNew, when set) with the writer's GUID and the cookie's
 * locator. 1 also when the writer is gone or being removed (LOCAL log); 0
 * (logged) when the cursor cannot be started or the row not opened. */
ORXDllExport int32_t PRESPsService_onWriterLocatorPairEvent(struct PRESPsService *service,
                                                            const struct ORXEventCookie *cookie, int32_t isNew,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The on-event functions of the two locator-pair events (never re-armed). */
ORXDllExport int32_t PRESPsService_onNewWriterLocatorPairEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_onDeleteWriterLocatorPairEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterDestinations_h */
