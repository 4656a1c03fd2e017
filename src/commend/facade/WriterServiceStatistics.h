/* Statistics the writer services keep per local writer and per matched
 * remote reader (the per-destination record is in WriterServiceTables.h).
 *
 * Every member is a signed 64-bit counter. Counters come mostly in pairs:
 * a cumulative total and its change since the statistics were last read
 * with the clear flag. Among the first 30 counters the change counters are
 * the odd positions (1, 3, ... 29); clearing zeroes exactly those. The
 * counters a service does not maintain stay 0 for it (the best-effort
 * writer keeps pushed, filtered, GAP and fragment counters; the reliable
 * writer the rest as well).
 */
#ifndef commend_facade_WriterServiceStatistics_h
#define commend_facade_WriterServiceStatistics_h

#include <stdint.h>

#include "osapi/Export.h"

/* Counters whose odd positions are change counters. */
#define COMMEND_WRITER_SERVICE_STATISTICS_PAIRED_COUNTERS 30

ORX_EXTERN_C_BEGIN

struct COMMENDWriterServiceLocalWriterStatistics {
    int64_t samplesPushedCount;
    int64_t samplesPushedCountChange;
    int64_t samplesPushedBytes;
    int64_t samplesPushedBytesChange;
    int64_t samplesFilteredCount;
    int64_t samplesFilteredCountChange;
    int64_t samplesFilteredBytes;
    int64_t samplesFilteredBytesChange;
    int64_t heartbeatsSentCount;
    int64_t heartbeatsSentCountChange;
    int64_t heartbeatsSentBytes;
    int64_t heartbeatsSentBytesChange;
    int64_t samplesPulledCount;
    int64_t samplesPulledCountChange;
    int64_t samplesPulledBytes;
    int64_t samplesPulledBytesChange;
    int64_t ackMessagesReceivedCount;
    int64_t ackMessagesReceivedCountChange;
    int64_t ackMessagesReceivedBytes;
    int64_t ackMessagesReceivedBytesChange;
    int64_t nackMessagesReceivedCount;
    int64_t nackMessagesReceivedCountChange;
    int64_t nackMessagesReceivedBytes;
    int64_t nackMessagesReceivedBytesChange;
    int64_t gapsSentCount;
    int64_t gapsSentCountChange;
    int64_t gapsSentBytes;
    int64_t gapsSentBytesChange;
    int64_t samplesRejectedCount;
    int64_t samplesRejectedCountChange;
    int64_t reliableWriterCounters[10]; /* cumulative counters of the reliable writer */
    int64_t fragmentsPushedCount;
    int64_t fragmentsPushedBytes;
    int64_t reserved[4];
};

struct COMMENDWriterServiceMatchedSubscriptionStatistics {
    int64_t samplesPushedCount;
    int64_t samplesPushedCountChange;
    int64_t samplesPushedBytes;
    int64_t samplesPushedBytesChange;
    int64_t samplesFilteredCount;
    int64_t samplesFilteredCountChange;
    int64_t samplesFilteredBytes;
    int64_t samplesFilteredBytesChange;
    int64_t heartbeatsSentCount;
    int64_t heartbeatsSentCountChange;
    int64_t heartbeatsSentBytes;
    int64_t heartbeatsSentBytesChange;
    int64_t samplesPulledCount;
    int64_t samplesPulledCountChange;
    int64_t samplesPulledBytes;
    int64_t samplesPulledBytesChange;
    int64_t ackMessagesReceivedCount;
    int64_t ackMessagesReceivedCountChange;
    int64_t ackMessagesReceivedBytes;
    int64_t ackMessagesReceivedBytesChange;
    int64_t nackMessagesReceivedCount;
    int64_t nackMessagesReceivedCountChange;
    int64_t nackMessagesReceivedBytes;
    int64_t nackMessagesReceivedBytesChange;
    int64_t gapsSentCount;
    int64_t gapsSentCountChange;
    int64_t gapsSentBytes;
    int64_t gapsSentBytesChange;
    int64_t samplesRejectedCount;
    int64_t samplesRejectedCountChange;
    int64_t reliableWriterCounters[9]; /* cumulative counters of the reliable writer */
    int64_t fragmentsPushedCount;
    int64_t fragmentsPushedBytes;
    int64_t reserved[4];
};

/* Zeroes the change counters (odd positions among the first 30) of a
 * statistics record laid out as above; the totals stay. */
static inline void COMMENDWriterServiceStatistics_clearChanges(int64_t *counters) ORX_NOEXCEPT
{
    for (int32_t i = 1; i < COMMEND_WRITER_SERVICE_STATISTICS_PAIRED_COUNTERS; i += 2) {
        counters[i] = 0;
    }
}

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct COMMENDWriterServiceLocalWriterStatistics) == 46 * 8, "46 counters");
static_assert(sizeof(struct COMMENDWriterServiceMatchedSubscriptionStatistics) == 45 * 8, "45 counters");
#endif

#endif /* commend_facade_WriterServiceStatistics_h */
