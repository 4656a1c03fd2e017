/* Watermark and heartbeat scaling to a reliable writer's send window. */
#include "pres/psService/localEndpoint/PsSendWindowScaling.h"

#include <limits.h>

#include "pres/psService/records/PsServiceRecords.h"

namespace {

/* a × b / c in 64 bits, truncated toward zero, held in the 32-bit range. */
int32_t sendWindowScale(int32_t a, int32_t b, int32_t c) noexcept
{
    if (c == 0) return 0;
    const int64_t r = static_cast<int64_t>(a) * static_cast<int64_t>(b) / static_cast<int64_t>(c);
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t sendWindowQueueSize(const PRESPsSendWindowScaling &in) noexcept
{
    int32_t size = in.queueMaxSamples;
    if (in.maxSendWindowSize != -1 && (in.queueMaxSamples == -1 || in.maxSendWindowSize < in.queueMaxSamples)) {
        size = in.maxSendWindowSize;
    }
    return size == -1 ? PRES_PS_SEND_WINDOW_UNLIMITED_QUEUE_SIZE : size;
}

} // namespace

void PRESPsService_scaleToSendWindow(const struct PRESPsSendWindowScaling *in, int32_t *high, int32_t *low,
                                     int32_t *samplesPerHeartbeat) noexcept
{
    const int32_t queueSize = sendWindowQueueSize(*in);
    /* The record keeps 0 or less for "no send window". */
    const int32_t window = in->sendWindowSize > 0 ? in->sendWindowSize : -1;
    if (samplesPerHeartbeat != nullptr) {
        /* More heartbeats asked for than the queue holds samples: one with
         * every sample, not none. */
        int32_t base = in->heartbeatsPerMaxSamples != 0 ? queueSize / in->heartbeatsPerMaxSamples : 0;
        if (base == 0 && in->heartbeatsPerMaxSamples > 0) base = 1;
        if (window > 0 && window != queueSize) {
            const int32_t scaled = sendWindowScale(base, window, queueSize);
            *samplesPerHeartbeat = scaled == 0 && base != 0 ? 1 : scaled;
        } else {
            *samplesPerHeartbeat = base;
        }
    }
    if (high == nullptr || low == nullptr) return;
    if (window == queueSize || window == -1) {
        *high = in->highWatermark;
        *low = in->lowWatermark;
        if (window == queueSize) return;
    } else {
        *high = sendWindowScale(window, in->highWatermark, queueSize);
        *low = sendWindowScale(window, in->lowWatermark, queueSize);
    }
    if (*high == *low) *high = *low + 1;
}

void PRESPsServiceWriterRW_computeSendWindowScaledLimits(const struct PRESPsServiceWriterRW *rw, int32_t *high,
                                                         int32_t *low, int32_t *samplesPerHeartbeat) noexcept
{
    const PRESPsWriterProtocolSettings &p = rw->settings.reliableProtocol;
    const PRESPsSendWindowScaling in = {
        p.lowWatermark,     p.highWatermark, p.heartbeatsPerMaxSamples, p.maxSendWindowSize, rw->settings.sendQueueSize,
        rw->sendWindowSize,
    };
    PRESPsService_scaleToSendWindow(&in, high, low, samplesPerHeartbeat);
}

int32_t PRESPsService_watermarkCrossing(int32_t count, int32_t oldHigh, int32_t oldLow, int32_t newHigh,
                                        int32_t newLow) noexcept
{
    if ((oldHigh > count || oldHigh == -1) && newHigh != -1 && count >= newHigh) return 3;
    if (oldLow < count && count <= newLow) return 2;
    return 0;
}
