/* The reliable writer's watermarks and samples per heartbeat scaled to
 * its current send window, and the reliable-queue status a change of the
 * watermarks itself causes. */
#ifndef pres_psService_PsSendWindowScaling_h
#define pres_psService_PsSendWindowScaling_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceWriterRW;
struct VRAKWorker;

/* The queue size taken when neither the send window nor the queue has a
 * limit. */
#define PRES_PS_SEND_WINDOW_UNLIMITED_QUEUE_SIZE 100000000

/* What the scaling reads: the configured watermarks, heartbeats per queue,
 * the maximum send window (-1: none), the writer queue's maximum sample
 * count (-1: unlimited) and the current send window (-1 or less: none). */
struct PRESPsSendWindowScaling {
    int32_t lowWatermark;
    int32_t highWatermark;
    int32_t heartbeatsPerMaxSamples;
    int32_t maxSendWindowSize;
    int32_t queueMaxSamples;
    int32_t sendWindowSize;
};

/* The effective watermarks (both or neither: high and low may be null
 * together) and samples per heartbeat (may be null) for the send window:
 * queue size = the smaller limit of send window and queue (100000000 when
 * both are unlimited); a window equal to the queue size, or none, keeps
 * the configured watermarks, another scales them by window / queue size
 * (truncated); equal results put high one above low. Samples per
 * heartbeat = queue size / heartbeats per queue (0 with no heartbeats),
 * scaled by a positive window that differs from the queue size, at least 1
 * when the unscaled value is not 0. The products are taken in 64 bits and
 * never overflow; a result past the 32-bit range is held at its maximum. */
ORXDllExport void PRESPsService_scaleToSendWindow(const struct PRESPsSendWindowScaling *in, int32_t *high, int32_t *low,
                                                  int32_t *samplesPerHeartbeat) ORX_NOEXCEPT;

/* The same over a writer's row: its reliable-protocol settings, its send
 * queue size and its current send window. */
ORXDllExport void PRESPsServiceWriterRW_computeSendWindowScaledLimits(const struct PRESPsServiceWriterRW *rw,
                                                                      int32_t *high, int32_t *low,
                                                                      int32_t *samplesPerHeartbeat) ORX_NOEXCEPT;

/* The reliable-queue change a watermark change causes, count being the
 * writer history's unacknowledged count: 3 (high watermark crossed) when
 * the old high was above count or unset (-1) and count reaches a set new
 * high; otherwise 2 (low watermark crossed) when the old low was below
 * count and count is at most the new low; otherwise 0. */
ORXDllExport int32_t PRESPsService_watermarkCrossing(int32_t count, int32_t oldHigh, int32_t oldLow, int32_t newHigh,
                                                     int32_t newLow) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsSendWindowScaling_h */
