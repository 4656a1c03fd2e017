/* What an accepted property change of an enabled local writer hands on to
 * what enabling built from the old values: its protocol writers (every
 * session's reliable and best-effort writer, or the anonymous writer), its
 * reliable watermarks rescaled to the current send window, and its writer
 * history (lifespan, durable subscriptions, autopurge delays).
 *
 *     PRESPsService_setLocalEndpointProperty
 *         -> record copy
 *         -> PRESPsService_updateWriterProtocol     (this file)
 *
 * Locks: the caller holds the service's area and the writer's row area;
 * the protocol services and the writer history take their own inside. */
#ifndef pres_psService_PsWriterProtocolUpdate_h
#define pres_psService_PsWriterProtocolUpdate_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceWriterRW;
struct PRESSequenceEndpointGroup;
struct VRAKWorker;

/* The reliable writer's effective watermarks (PRESPsServiceWriterRW_
 * computeSendWindowScaledLimits) as they stood before the record copy. */
struct PRESPsWriterWatermarks {
    int32_t high;
    int32_t low;
};

/* Hands the record's (already changed) settings to the writer's protocol
 * writers. All protocol writers get the liveliness lease and the entry
 * ports; a reliable one also gets its reliable-protocol settings, the
 * "dds.data_writer.suppress_appack" property and its current heartbeat
 * mode. An anonymous writer (anonymous) gets its service's settings again.
 * After the reliable writers took the change, a watermark that the change
 * itself moved across the history's unacknowledged count is reported as a
 * reliable-queue watermark crossing (high before low, never both).
 * 0 (logged) when the entry ports cannot be completed, the suppress
 * property is not a boolean, a protocol writer refuses, or the status
 * event cannot be posted; what was handed on before stays. */
ORXDllExport int32_t PRESPsService_updateWriterProtocol(struct PRESPsService *service,
                                                        struct PRESPsServiceWriterRW *writerRW, uint32_t objectId,
                                                        int32_t anonymous, const struct PRESPsWriterWatermarks *before,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The writer history's share of an enabled writer's change: the new
 * lifespan when it differs from oldLifespan (for a reliable writer followed
 * by the reliable-queue check over the unacknowledged counts before and
 * after), then always the durable subscriptions (the property's required
 * endpoint groups) and both autopurge delays. Results of the history
 * setters are not used. Nothing without a history. */
ORXDllExport void PRESPsService_updateWriterHistorySettings(struct PRESPsService *service,
                                                            struct PRESPsServiceWriterRW *writerRW,
                                                            const struct ORXNtpTime *oldLifespan,
                                                            const struct PRESSequenceEndpointGroup *endpointGroups,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterProtocolUpdate_h */
