/* Counting into the reliable writer's statistics blocks. No state; the
 * caller holds the exclusive area of the record whose block it passes. */
#include "commend/srw/SrWriterServiceStatistics.h"

namespace {

inline void srwStatsAdd(int64_t &field, int64_t amount)
{
    field = COMMENDSrWriterServiceStatistics_addSaturated(field, amount);
}

/* A total and its change partner. */
inline void srwStatsAddPair(int64_t &total, int64_t &change, int64_t amount)
{
    srwStatsAdd(total, amount);
    srwStatsAdd(change, amount);
}

#define SRW_STATS_ADD_PAIR(BLOCK, NAME, AMOUNT) srwStatsAddPair((BLOCK)->NAME, (BLOCK)->NAME##Change, (AMOUNT))
#define SRW_STATS_ADD_SNAKE_PAIR(BLOCK, NAME, AMOUNT) srwStatsAddPair((BLOCK)->NAME, (BLOCK)->NAME##_change, (AMOUNT))

/* The destination block's five pairs of pairs, then its six totals: one list
 * for clearing and summing. */
#define SRW_DESTINATION_PAIRS(X)                                                                                       \
    X(samplesPushedCount)                                                                                              \
    X(samplesPushedBytes)                                                                                              \
    X(samplesFilteredCount)                                                                                            \
    X(samplesFilteredBytes)                                                                                            \
    X(heartbeatsSentCount)                                                                                             \
    X(heartbeatsSentBytes)                                                                                             \
    X(samplesPulledCount)                                                                                              \
    X(samplesPulledBytes)                                                                                              \
    X(gapsSentCount)                                                                                                   \
    X(gapsSentBytes)
#define SRW_DESTINATION_TOTALS(X)                                                                                      \
    X(fragmentsPushedCount)                                                                                            \
    X(fragmentsPushedBytes)                                                                                            \
    X(fragmentsPulledCount)                                                                                            \
    X(fragmentsPulledBytes)                                                                                            \
    X(nackFragmentsReceivedCount)                                                                                      \
    X(nackFragmentsReceivedBytes)

} // namespace

void COMMENDSrWriterServiceStatistics_countDestination(COMMENDWriterServiceMatchedDestinationStatistics *s,
                                                       uint32_t kinds, int64_t bytes, int64_t fragments) ORX_NOEXCEPT
{
    if (kinds & COMMEND_SRW_STATS_GAP_SENT) {
        SRW_STATS_ADD_PAIR(s, gapsSentCount, 1);
        SRW_STATS_ADD_PAIR(s, gapsSentBytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_SAMPLE_PUSHED) {
        SRW_STATS_ADD_PAIR(s, samplesPushedCount, 1);
        SRW_STATS_ADD_PAIR(s, samplesPushedBytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_SAMPLE_FILTERED) {
        SRW_STATS_ADD_PAIR(s, samplesFilteredCount, 1);
        SRW_STATS_ADD_PAIR(s, samplesFilteredBytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_SAMPLE_PULLED) {
        SRW_STATS_ADD_PAIR(s, samplesPulledCount, 1);
        SRW_STATS_ADD_PAIR(s, samplesPulledBytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_HEARTBEAT_SENT) {
        SRW_STATS_ADD_PAIR(s, heartbeatsSentCount, 1);
        SRW_STATS_ADD_PAIR(s, heartbeatsSentBytes, COMMEND_SRW_STATS_HEARTBEAT_BYTES);
    }
    if (kinds & COMMEND_SRW_STATS_PULLED_BYTES) {
        SRW_STATS_ADD_PAIR(s, samplesPulledBytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_NACK_FRAG_RECEIVED) {
        srwStatsAdd(s->nackFragmentsReceivedCount, 1);
        srwStatsAdd(s->nackFragmentsReceivedBytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_FRAGMENTS_PULLED) {
        srwStatsAdd(s->fragmentsPulledCount, fragments);
        srwStatsAdd(s->fragmentsPulledBytes, bytes);
    }
}

namespace {

/* The reader's and the writer's blocks share the counter names. */
template <typename Block>
void srwCountBlock(Block *s, uint32_t kinds, int64_t bytes, int64_t fragments)
{
    if (kinds & COMMEND_SRW_STATS_GAP_SENT) {
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_gap_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_gap_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_SAMPLE_PUSHED) {
        SRW_STATS_ADD_SNAKE_PAIR(s, pushed_sample_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, pushed_sample_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_SAMPLE_FILTERED) {
        SRW_STATS_ADD_SNAKE_PAIR(s, filtered_sample_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, filtered_sample_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_HEARTBEAT_SENT) {
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_heartbeat_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_heartbeat_bytes, COMMEND_SRW_STATS_HEARTBEAT_BYTES);
    }
    if (kinds & COMMEND_SRW_STATS_PUSHED_BYTES) {
        SRW_STATS_ADD_SNAKE_PAIR(s, pushed_sample_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_PULLED_BYTES) {
        SRW_STATS_ADD_SNAKE_PAIR(s, pulled_sample_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_PUSHED_COUNT) {
        SRW_STATS_ADD_SNAKE_PAIR(s, pushed_sample_count, 1);
    }
    if (kinds & COMMEND_SRW_STATS_PULLED_COUNT) {
        SRW_STATS_ADD_SNAKE_PAIR(s, pulled_sample_count, 1);
    }
    if (kinds & COMMEND_SRW_STATS_FRAGMENTS_PUSHED) {
        srwStatsAdd(s->pushed_fragment_count, fragments);
        srwStatsAdd(s->pushed_fragment_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_FRAGMENTS_PULLED) {
        srwStatsAdd(s->pulled_fragment_count, fragments);
        srwStatsAdd(s->pulled_fragment_bytes, bytes);
    }
}

} // namespace

void COMMENDSrWriterServiceStatistics_countReader(COMMENDSrWriterServiceMatchedSubscriptionStatistics *s,
                                                  uint32_t kinds, int64_t bytes, int64_t fragments) ORX_NOEXCEPT
{
    srwCountBlock(s, kinds, bytes, fragments);
}

void COMMENDSrWriterServiceStatistics_countWriter(COMMENDSrWriterServiceWriterStatistics *s, uint32_t kinds,
                                                  int64_t bytes, int64_t fragments) ORX_NOEXCEPT
{
    srwCountBlock(s, kinds, bytes, fragments);
}

void COMMENDSrWriterServiceStatistics_clearWriterChanges(COMMENDSrWriterServiceWriterStatistics *s) ORX_NOEXCEPT
{
#define SRW_CLEAR(NAME) s->NAME##_change = 0;
    COMMEND_SRW_STATS_COUNTER_PAIRS(SRW_CLEAR)
#undef SRW_CLEAR
}

void COMMENDSrWriterServiceStatistics_clearReaderChanges(COMMENDSrWriterServiceMatchedSubscriptionStatistics *s)
    ORX_NOEXCEPT
{
#define SRW_CLEAR(NAME) s->NAME##_change = 0;
    COMMEND_SRW_STATS_COUNTER_PAIRS(SRW_CLEAR)
#undef SRW_CLEAR
}

void COMMENDSrWriterServiceStatistics_clearDestinationChanges(COMMENDWriterServiceMatchedDestinationStatistics *s)
    ORX_NOEXCEPT
{
#define SRW_CLEAR(NAME) s->NAME##Change = 0;
    SRW_DESTINATION_PAIRS(SRW_CLEAR)
#undef SRW_CLEAR
}

void COMMENDSrWriterServiceStatistics_addDestination(COMMENDWriterServiceMatchedDestinationStatistics *sum,
                                                     const COMMENDWriterServiceMatchedDestinationStatistics *addend)
    ORX_NOEXCEPT
{
#define SRW_SUM_PAIR(NAME)                                                                                             \
    srwStatsAdd(sum->NAME, addend->NAME);                                                                              \
    srwStatsAdd(sum->NAME##Change, addend->NAME##Change);
#define SRW_SUM_TOTAL(NAME) srwStatsAdd(sum->NAME, addend->NAME);
    SRW_DESTINATION_PAIRS(SRW_SUM_PAIR)
    SRW_DESTINATION_TOTALS(SRW_SUM_TOTAL)
#undef SRW_SUM_PAIR
#undef SRW_SUM_TOTAL
}
