/* Protocol statistics of the reliable writer: the writer's block, the
 * block of each matched remote reader, and how one event (a sample pushed,
 * a heartbeat sent, ...) is counted into them and into a destination's
 * block.
 *
 * Counters are signed 64-bit. Most come in pairs: a total and its _change
 * partner, the part counted since the change fields were last cleared.
 * Every count adds to both and saturates at the ends of the 64-bit range
 * instead of wrapping. Totals are never cleared.
 */
#ifndef commend_srw_SrWriterServiceStatistics_h
#define commend_srw_SrWriterServiceStatistics_h

#include <stdint.h>

#include "commend/facade/WriterServiceTables.h"
#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* What happened, as a bit set (several bits may be given at once). n is the
 * byte amount and f the fragment count given with the bits. */
#define COMMEND_SRW_STATS_GAP_SENT 0x0001u           /* gaps sent +1, + n bytes */
#define COMMEND_SRW_STATS_SAMPLE_PUSHED 0x0002u      /* pushed +1, + n bytes */
#define COMMEND_SRW_STATS_SAMPLE_FILTERED 0x0004u    /* filtered +1, + n (reader and writer blocks too) */
#define COMMEND_SRW_STATS_SAMPLE_PULLED 0x0008u      /* destination: pulled +1, + n */
#define COMMEND_SRW_STATS_HEARTBEAT_SENT 0x0010u     /* heartbeats +1, + 32 bytes */
#define COMMEND_SRW_STATS_PUSHED_BYTES 0x0100u       /* reader: pushed bytes + n */
#define COMMEND_SRW_STATS_PULLED_BYTES 0x0200u       /* pulled bytes + n */
#define COMMEND_SRW_STATS_PUSHED_COUNT 0x0400u       /* reader: pushed count +1 */
#define COMMEND_SRW_STATS_PULLED_COUNT 0x0800u       /* reader: pulled count +1 */
#define COMMEND_SRW_STATS_NACK_FRAG_RECEIVED 0x1000u /* destination: NACK_FRAG +1, + n */
#define COMMEND_SRW_STATS_FRAGMENTS_PUSHED 0x2000u   /* reader: + f fragments, + n bytes */
#define COMMEND_SRW_STATS_FRAGMENTS_PULLED 0x4000u   /* + f fragments, + n bytes */

/* A heartbeat counts this many bytes whatever its size on the wire. */
#define COMMEND_SRW_STATS_HEARTBEAT_BYTES 32

/* The fifteen count/change pairs, in the order of the blocks. */
#define COMMEND_SRW_STATS_COUNTER_PAIRS(X)                                                                             \
    X(pushed_sample_count)                                                                                             \
    X(pushed_sample_bytes)                                                                                             \
    X(filtered_sample_count)                                                                                           \
    X(filtered_sample_bytes)                                                                                           \
    X(sent_heartbeat_count)                                                                                            \
    X(sent_heartbeat_bytes)                                                                                            \
    X(pulled_sample_count)                                                                                             \
    X(pulled_sample_bytes)                                                                                             \
    X(received_ack_count)                                                                                              \
    X(received_ack_bytes)                                                                                              \
    X(received_nack_count)                                                                                             \
    X(received_nack_bytes)                                                                                             \
    X(sent_gap_count)                                                                                                  \
    X(sent_gap_bytes)                                                                                                  \
    X(rejected_sample_count)

#define COMMEND_SRW_STATS_DECLARE_PAIR(NAME)                                                                           \
    int64_t NAME;                                                                                                      \
    int64_t NAME##_change;

/* The writer's state as the blocks report it, and the fragment totals: the
 * same members in both blocks. */
#define COMMEND_SRW_STATS_WRITER_STATE_FIELDS                                                                          \
    int32_t send_window_size;                                                                                          \
    struct VRAKSequenceNumber first_available_sequence_number;                                                         \
    struct VRAKSequenceNumber last_available_sequence_number;                                                          \
    struct VRAKSequenceNumber first_unacknowledged_sample_sequence_number;                                             \
    struct VRAKSequenceNumber first_available_sample_virtual_sequence_number;                                          \
    struct VRAKSequenceNumber last_available_sample_virtual_sequence_number;                                           \
    struct VRAKSequenceNumber first_unacknowledged_sample_virtual_sequence_number;                                     \
    struct MIGRtpsGuid first_unacknowledged_sample_subscription_handle;
#define COMMEND_SRW_STATS_FRAGMENT_TOTALS                                                                              \
    int64_t pushed_fragment_count;                                                                                     \
    int64_t pushed_fragment_bytes;                                                                                     \
    int64_t pulled_fragment_count;                                                                                     \
    int64_t pulled_fragment_bytes;                                                                                     \
    int64_t received_nack_fragment_count;                                                                              \
    int64_t received_nack_fragment_bytes;

ORX_EXTERN_C_BEGIN

/* The writer's block, the last field of its read-write area. */
struct COMMENDSrWriterServiceWriterStatistics {
    COMMEND_SRW_STATS_COUNTER_PAIRS(COMMEND_SRW_STATS_DECLARE_PAIR)
    COMMEND_SRW_STATS_WRITER_STATE_FIELDS
    struct VRAKSequenceNumber first_unelapsed_keep_duration_sample_sequence_number;
    COMMEND_SRW_STATS_FRAGMENT_TOTALS
};

/* The block of one matched remote reader, the last field of its read-write
 * area: the writer's fields without the keep-duration sequence number. */
struct COMMENDSrWriterServiceMatchedSubscriptionStatistics {
    COMMEND_SRW_STATS_COUNTER_PAIRS(COMMEND_SRW_STATS_DECLARE_PAIR)
    COMMEND_SRW_STATS_WRITER_STATE_FIELDS
    COMMEND_SRW_STATS_FRAGMENT_TOTALS
};

/* Counting one event into a destination's block or a reader's block. */
ORXDllExport void
COMMENDSrWriterServiceStatistics_countDestination(struct COMMENDWriterServiceMatchedDestinationStatistics *statistics,
                                                  uint32_t kinds, int64_t bytes, int64_t fragments) ORX_NOEXCEPT;
ORXDllExport void
COMMENDSrWriterServiceStatistics_countReader(struct COMMENDSrWriterServiceMatchedSubscriptionStatistics *statistics,
                                             uint32_t kinds, int64_t bytes, int64_t fragments) ORX_NOEXCEPT;
/* The same kinds counted into the writer's own block. */
ORXDllExport void
COMMENDSrWriterServiceStatistics_countWriter(struct COMMENDSrWriterServiceWriterStatistics *statistics, uint32_t kinds,
                                             int64_t bytes, int64_t fragments) ORX_NOEXCEPT;

/* Zero the change fields; totals stay. */
ORXDllExport void COMMENDSrWriterServiceStatistics_clearWriterChanges(
    struct COMMENDSrWriterServiceWriterStatistics *statistics) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterServiceStatistics_clearReaderChanges(
    struct COMMENDSrWriterServiceMatchedSubscriptionStatistics *statistics) ORX_NOEXCEPT;
ORXDllExport void COMMENDSrWriterServiceStatistics_clearDestinationChanges(
    struct COMMENDWriterServiceMatchedDestinationStatistics *statistics) ORX_NOEXCEPT;

/* sum += each of the 26 counters of addend, saturating. */
ORXDllExport void COMMENDSrWriterServiceStatistics_addDestination(
    struct COMMENDWriterServiceMatchedDestinationStatistics *sum,
    const struct COMMENDWriterServiceMatchedDestinationStatistics *addend) ORX_NOEXCEPT;

/* a + b clamped to the signed 64-bit range. */
static inline int64_t COMMENDSrWriterServiceStatistics_addSaturated(int64_t a, int64_t b) ORX_NOEXCEPT
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

ORX_EXTERN_C_END

#endif /* commend_srw_SrWriterServiceStatistics_h */
