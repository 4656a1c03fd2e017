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

#include "log/Export.h"

/* A counter and its change since the last read that cleared changes. */
#define COMMEND_WRITER_SERVICE_COUNTER_PAIR(name)                                                                      \
    int64_t name;                                                                                                      \
    int64_t name##Change;
/* The pairs every writer statistics record begins with, in this order. */
#define COMMEND_WRITER_SERVICE_PUSH_COUNTER_PAIRS                                                                      \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesPushedCount)                                                            \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesPushedBytes)                                                            \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesFilteredCount)                                                          \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesFilteredBytes)                                                          \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(heartbeatsSentCount)                                                           \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(heartbeatsSentBytes)                                                           \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesPulledCount)                                                            \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesPulledBytes)
/* Acknowledgements received (not kept per destination). */
#define COMMEND_WRITER_SERVICE_ACK_COUNTER_PAIRS                                                                       \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(ackMessagesReceivedCount)                                                      \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(ackMessagesReceivedBytes)                                                      \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(nackMessagesReceivedCount)                                                     \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(nackMessagesReceivedBytes)
#define COMMEND_WRITER_SERVICE_GAP_COUNTER_PAIRS                                                                       \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(gapsSentCount)                                                                 \
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(gapsSentBytes)

/* Counters whose odd positions are change counters. */
#define COMMEND_WRITER_SERVICE_STATISTICS_PAIRED_COUNTERS 30

ORX_EXTERN_C_BEGIN

struct COMMENDWriterServiceLocalWriterStatistics {
    COMMEND_WRITER_SERVICE_PUSH_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_ACK_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_GAP_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesRejectedCount)
    int64_t reliableWriterCounters[10]; /* cumulative counters of the reliable writer */
    int64_t fragmentsPushedCount;
    int64_t fragmentsPushedBytes;
    int64_t reserved[4];
};

struct COMMENDWriterServiceMatchedSubscriptionStatistics {
    COMMEND_WRITER_SERVICE_PUSH_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_ACK_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_GAP_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_COUNTER_PAIR(samplesRejectedCount)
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
