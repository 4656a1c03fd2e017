/* The statistics a reader service keeps per local reader and per matched
 * remote writer. The presentation layer copies them whole. Each counter
 * pair is a total and its change since the last read that cleared the
 * changes; a counted submessage adds to both members of its pairs.
 */
#ifndef commend_facade_ReaderStatistics_h
#define commend_facade_ReaderStatistics_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

ORX_EXTERN_C_BEGIN

struct COMMENDStatisticsCounterPair {
    int64_t total;
    int64_t change;
};

struct COMMENDLocalReaderStatistics {
    struct COMMENDStatisticsCounterPair received_sample_count;
    struct COMMENDStatisticsCounterPair received_sample_bytes;
    struct COMMENDStatisticsCounterPair duplicate_sample_count;
    struct COMMENDStatisticsCounterPair duplicate_sample_bytes;
    struct COMMENDStatisticsCounterPair filtered_sample_count;
    struct COMMENDStatisticsCounterPair filtered_sample_bytes;
    struct COMMENDStatisticsCounterPair received_heartbeat_count;
    struct COMMENDStatisticsCounterPair received_heartbeat_bytes;
    struct COMMENDStatisticsCounterPair sent_ack_count;
    struct COMMENDStatisticsCounterPair sent_ack_bytes;
    struct COMMENDStatisticsCounterPair sent_nack_count;
    struct COMMENDStatisticsCounterPair sent_nack_bytes;
    struct COMMENDStatisticsCounterPair received_gap_count;
    struct COMMENDStatisticsCounterPair received_gap_bytes;
    struct COMMENDStatisticsCounterPair rejected_sample_count;
    int64_t out_of_range_rejected_sample_count;
    int64_t received_fragment_count;
    int64_t dropped_fragment_count;
    int64_t reassembled_sample_count;
    int64_t sent_nack_fragment_count;
    int64_t sent_nack_fragment_bytes;
};

struct COMMENDMatchedPublicationStatistics {
    struct COMMENDStatisticsCounterPair received_sample_count;
    struct COMMENDStatisticsCounterPair received_sample_bytes;
    struct COMMENDStatisticsCounterPair duplicate_sample_count;
    struct COMMENDStatisticsCounterPair duplicate_sample_bytes;
    struct COMMENDStatisticsCounterPair received_heartbeat_count;
    struct COMMENDStatisticsCounterPair received_heartbeat_bytes;
    struct COMMENDStatisticsCounterPair sent_ack_count;
    struct COMMENDStatisticsCounterPair sent_ack_bytes;
    struct COMMENDStatisticsCounterPair sent_nack_count;
    struct COMMENDStatisticsCounterPair sent_nack_bytes;
    struct COMMENDStatisticsCounterPair received_gap_count;
    struct COMMENDStatisticsCounterPair received_gap_bytes;
    struct COMMENDStatisticsCounterPair rejected_sample_count;
    struct VRAKSequenceNumber first_available_sample_sequence_number;
    struct VRAKSequenceNumber last_available_sample_sequence_number;
    struct VRAKSequenceNumber last_committed_sample_sequence_number;
    int32_t uncommitted_sample_count;
    int64_t out_of_range_rejected_sample_count;
    int64_t received_fragment_count;
    int64_t dropped_fragment_count;
    int64_t reassembled_sample_count;
    int64_t sent_nack_fragment_count;
    int64_t sent_nack_fragment_bytes;
};

/* Adds one to a pair (or a byte count) in both of its members. */
static inline void COMMENDStatisticsCounterPair_add(struct COMMENDStatisticsCounterPair *pair,
                                                    int64_t amount) ORX_NOEXCEPT
{
    pair->total += amount;
    pair->change += amount;
}

/* Sets the change member of every pair (the fifteen of a local reader, the
 * thirteen of a matched publication) to 0; totals and single counters stay. */
static inline void
COMMENDLocalReaderStatistics_clearChanges(struct COMMENDLocalReaderStatistics *statistics) ORX_NOEXCEPT
{
    struct COMMENDStatisticsCounterPair *pair = &statistics->received_sample_count;
    for (; pair <= &statistics->rejected_sample_count; ++pair) pair->change = 0;
}

static inline void
COMMENDMatchedPublicationStatistics_clearChanges(struct COMMENDMatchedPublicationStatistics *statistics) ORX_NOEXCEPT
{
    struct COMMENDStatisticsCounterPair *pair = &statistics->received_sample_count;
    for (; pair <= &statistics->rejected_sample_count; ++pair) pair->change = 0;
}

ORX_EXTERN_C_END

#endif /* commend_facade_ReaderStatistics_h */
