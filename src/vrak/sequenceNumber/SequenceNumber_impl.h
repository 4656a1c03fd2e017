/* Sequence-number arithmetic shared by the interval-list files. */
#ifndef vrak_sequenceNumber_SequenceNumber_impl_h
#define vrak_sequenceNumber_SequenceNumber_impl_h

#include <stdint.h>

#include "vrak/sequenceNumber/SequenceNumber.h"

namespace zeph::vrak::detail {

inline uint64_t toBits(const VRAKSequenceNumber &sn) { return VRAKSequenceNumber_toBits(&sn); }

inline VRAKSequenceNumber fromBits(uint64_t v) { return VRAKSequenceNumber_fromBits(v); }

inline int compare(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

inline bool equal(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return a.high == b.high && a.low == b.low;
}

/* Carry from low into high (and borrow back) as the wire form does. */
inline VRAKSequenceNumber next(const VRAKSequenceNumber &sn) { return fromBits(toBits(sn) + 1u); }

inline VRAKSequenceNumber prev(const VRAKSequenceNumber &sn) { return fromBits(toBits(sn) - 1u); }

/* The ends of the range: they have no successor (resp. predecessor), so
 * merging across them must not wrap. */
inline bool isMax(const VRAKSequenceNumber &sn) { return sn.high == INT32_MAX && sn.low == UINT32_MAX; }

inline bool isMin(const VRAKSequenceNumber &sn) { return sn.high == INT32_MIN && sn.low == 0; }

/* How many numbers lie above a in [a, b] (b >= a): exact over the whole
 * range, where the signed difference would wrap. */
inline uint64_t span(const VRAKSequenceNumber &b, const VRAKSequenceNumber &a) { return toBits(b) - toBits(a); }

/* b - a as a signed 64-bit difference. */
inline int64_t difference(const VRAKSequenceNumber &b, const VRAKSequenceNumber &a)
{
    return (int64_t)(toBits(b) - toBits(a));
}

/* An interval list that went through its initialize call. */
inline bool isInitialized(const VRAKSequenceNumberIntervalList *list)
{
    return list != NULL && list->magic == VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_MAGIC;
}

} // namespace zeph::vrak::detail

#endif /* vrak_sequenceNumber_SequenceNumber_impl_h */
