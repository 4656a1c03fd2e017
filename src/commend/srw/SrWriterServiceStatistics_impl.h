/* The counting of the reliable writer's statistics blocks, inline for the
 * write path, whose kinds are known where it counts (the exported
 * COMMENDSrWriterServiceStatistics_count* functions are these). The caller
 * holds the exclusive area of the record whose block it passes. */
#ifndef commend_srw_SrWriterServiceStatistics_impl_h
#define commend_srw_SrWriterServiceStatistics_impl_h

#include "commend/srw/SrWriterServiceStatistics.h"

namespace zeph::commend::detail {

// Turns a mask of event kinds plus a byte and a fragment amount into additions on one statistics
// block. The destination counter and the templated reader/writer counter test each bit
// independently, so one call can book several events. Their additions end in the single helper
// below, mostly through the macros that update a total together with its change field. The two
// counters know different sets of kinds, and a bit that a counter does not test is ignored there.
inline void srwStatsAdd(int64_t &field, int64_t amount) noexcept
{
    // A plain read, add and store, not an atomic one: two threads counting into the same field at
    // once could lose an amount.
    field = COMMENDSrWriterServiceStatistics_addSaturated(field, amount);
}

/* A total and its change partner. */
inline void srwStatsAddPair(int64_t &total, int64_t &change, int64_t amount) noexcept
{
    srwStatsAdd(total, amount);
    srwStatsAdd(change, amount);
}

// Pastes the suffix onto the field name, so gapsSentCount also updates gapsSentCountChange. BLOCK
// is expanded twice and must have no side effects.
#define SRW_STATS_ADD_PAIR(BLOCK, NAME, AMOUNT) srwStatsAddPair((BLOCK)->NAME, (BLOCK)->NAME##Change, (AMOUNT))
#define SRW_STATS_ADD_SNAKE_PAIR(BLOCK, NAME, AMOUNT) srwStatsAddPair((BLOCK)->NAME, (BLOCK)->NAME##_change, (AMOUNT))

/* Counting one event into a destination's block. Both counters are
 * always inlined: where the kinds are known at the call, only their adds
 * remain. */
[[gnu::always_inline]] inline void srwCountDestination(COMMENDWriterServiceMatchedDestinationStatistics *s,
                                                       uint32_t kinds, int64_t bytes, int64_t fragments) noexcept
{
    if (kinds & COMMEND_SRW_STATS_GAP_SENT) {
        SRW_STATS_ADD_PAIR(s, gapsSentCount, 1);
        SRW_STATS_ADD_PAIR(s, gapsSentBytes, bytes);
    }
    // A gathered message books its full size in each locator record that has a block: 1000 bytes
    // to two such locators add 1000 to both, but only 1000 to the writer's block.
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
        // The fixed size is used because bytes may describe a sample sharing the message.
        SRW_STATS_ADD_PAIR(s, heartbeatsSentBytes, COMMEND_SRW_STATS_HEARTBEAT_BYTES);
    }
    // Adds bytes without counting a sample; set together with SAMPLE_PULLED it would add the same
    // bytes twice.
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

/* The reader's and the writer's blocks share the counter names. */
template <typename Block>
[[gnu::always_inline]] inline void srwCountBlock(Block *s, uint32_t kinds, int64_t bytes, int64_t fragments) noexcept
{
    if (kinds & COMMEND_SRW_STATS_GAP_SENT) {
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_gap_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_gap_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_SAMPLE_PUSHED) {
        SRW_STATS_ADD_SNAKE_PAIR(s, pushed_sample_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, pushed_sample_bytes, bytes);
    }
    // The filtered write path calls this once per reader that dropped the sample, so three such
    // readers and a 500-byte sample add 3 and 1500 to the writer's block.
    if (kinds & COMMEND_SRW_STATS_SAMPLE_FILTERED) {
        SRW_STATS_ADD_SNAKE_PAIR(s, filtered_sample_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, filtered_sample_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_HEARTBEAT_SENT) {
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_heartbeat_count, 1);
        SRW_STATS_ADD_SNAKE_PAIR(s, sent_heartbeat_bytes, COMMEND_SRW_STATS_HEARTBEAT_BYTES);
    }
    // The split kinds let bytes and count be booked separately. Combined with SAMPLE_PUSHED,
    // either one would count its part twice.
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
    // Comes on top of the sample's own count: 3000 bytes pushed in 3 fragments give one sample, 3
    // fragments, and 3000 in both byte totals.
    if (kinds & COMMEND_SRW_STATS_FRAGMENTS_PUSHED) {
        srwStatsAdd(s->pushed_fragment_count, fragments);
        srwStatsAdd(s->pushed_fragment_bytes, bytes);
    }
    if (kinds & COMMEND_SRW_STATS_FRAGMENTS_PULLED) {
        srwStatsAdd(s->pulled_fragment_count, fragments);
        srwStatsAdd(s->pulled_fragment_bytes, bytes);
    }
}

} // namespace zeph::commend::detail

#undef SRW_STATS_ADD_PAIR
#undef SRW_STATS_ADD_SNAKE_PAIR

#endif /* commend_srw_SrWriterServiceStatistics_impl_h */
