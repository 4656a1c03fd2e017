/* Counting into the reliable writer's statistics blocks. No state; the
 * caller holds the exclusive area of the record whose block it passes. */
#include "commend/srw/SrWriterServiceStatistics_impl.h"

using namespace zeph::commend::detail;

namespace {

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
// These six have no Change partner, so they stay out of the list above: clearing expands only the
// pairs, while addDestination expands both lists with a macro for each. Ten names with a partner
// and six without give 10 * 2 + 6 = 26 counters.
#define SRW_DESTINATION_TOTALS(X)                                                                                      \
    X(fragmentsPushedCount)                                                                                            \
    X(fragmentsPushedBytes)                                                                                            \
    X(fragmentsPulledCount)                                                                                            \
    X(fragmentsPulledBytes)                                                                                            \
    X(nackFragmentsReceivedCount)                                                                                      \
    X(nackFragmentsReceivedBytes)

} // namespace

// The destination block names its counters differently (samplesPushedCount, not
// pushed_sample_count), and the lists above hold no ack, nack or rejected counters, so it goes
// through a counting routine of its own.
void COMMENDSrWriterServiceStatistics_countDestination(COMMENDWriterServiceMatchedDestinationStatistics *s,
                                                       uint32_t kinds, int64_t bytes, int64_t fragments) ORX_NOEXCEPT
{
    srwCountDestination(s, kinds, bytes, fragments);
}

void COMMENDSrWriterServiceStatistics_countReader(COMMENDSrWriterServiceMatchedSubscriptionStatistics *s,
                                                  uint32_t kinds, int64_t bytes, int64_t fragments) ORX_NOEXCEPT
{
    // The reader's and the writer's blocks declare their counters with the same macros, so the
    // member names match and both wrappers can call srwCountBlock.
    srwCountBlock(s, kinds, bytes, fragments);
}

void COMMENDSrWriterServiceStatistics_countWriter(COMMENDSrWriterServiceWriterStatistics *s, uint32_t kinds,
                                                  int64_t bytes, int64_t fragments) ORX_NOEXCEPT
{
    srwCountBlock(s, kinds, bytes, fragments);
}

void COMMENDSrWriterServiceStatistics_clearWriterChanges(COMMENDSrWriterServiceWriterStatistics *s) ORX_NOEXCEPT
{
// The list holds only the names of the totals; pasting _change onto each reaches the partner, so
// pushed_sample_count zeroes pushed_sample_count_change. The semicolon sits inside the macro
// because the list puts nothing between its entries.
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
// The partner's suffix here is Change without an underscore: samplesPushedBytes leads to
// samplesPushedBytesChange. The six fragment totals are not in this list and keep their values.
#define SRW_CLEAR(NAME) s->NAME##Change = 0;
    SRW_DESTINATION_PAIRS(SRW_CLEAR)
#undef SRW_CLEAR
}

void COMMENDSrWriterServiceStatistics_addDestination(COMMENDWriterServiceMatchedDestinationStatistics *sum,
                                                     const COMMENDWriterServiceMatchedDestinationStatistics *addend)
    ORX_NOEXCEPT
{
// Change fields are added as well as totals: 10 with change 3 plus 20 with change 4 gives 30 with
// change 7. sum is not cleared first, so what it holds on entry counts too.
#define SRW_SUM_PAIR(NAME)                                                                                             \
    srwStatsAdd(sum->NAME, addend->NAME);                                                                              \
    srwStatsAdd(sum->NAME##Change, addend->NAME##Change);
#define SRW_SUM_TOTAL(NAME) srwStatsAdd(sum->NAME, addend->NAME);
    SRW_DESTINATION_PAIRS(SRW_SUM_PAIR)
    SRW_DESTINATION_TOTALS(SRW_SUM_TOTAL)
#undef SRW_SUM_PAIR
#undef SRW_SUM_TOTAL
}
