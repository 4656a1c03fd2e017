/* Sequence-number arithmetic shared by the interval-list files. */
#ifndef vrak_sequenceNumber_SequenceNumber_impl_h
#define vrak_sequenceNumber_SequenceNumber_impl_h

#include <stdint.h>

#include "vrak/sequenceNumber/SequenceNumber.h"

namespace vrak_sn {

/* high * 2^32 + low; the 64-bit two's complement image of the number, so that
 * sums and differences of two numbers are plain (wrapping) 64-bit arithmetic. */
inline uint64_t toBits(const VRAKSequenceNumber &sn)
{
    return ((uint64_t)(uint32_t)sn.high << 32) | sn.low;
}

inline VRAKSequenceNumber fromBits(uint64_t v)
{
    VRAKSequenceNumber sn;
    sn.high = (int32_t)(uint32_t)(v >> 32);
    sn.low = (uint32_t)v;
    return sn;
}

inline int compare(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    if (a.high != b.high) {
        return a.high < b.high ? -1 : 1;
    }
    if (a.low != b.low) {
        return a.low < b.low ? -1 : 1;
    }
    return 0;
}

inline bool equal(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return a.high == b.high && a.low == b.low;
}

/* Carry from low into high (and borrow back) as the wire form does. */
inline VRAKSequenceNumber next(const VRAKSequenceNumber &sn)
{
    return fromBits(toBits(sn) + 1u);
}

inline VRAKSequenceNumber prev(const VRAKSequenceNumber &sn)
{
    return fromBits(toBits(sn) - 1u);
}

/* b - a as a signed 64-bit difference. */
inline int64_t difference(const VRAKSequenceNumber &b, const VRAKSequenceNumber &a)
{
    return (int64_t)(toBits(b) - toBits(a));
}

} // namespace vrak_sn

#endif /* vrak_sequenceNumber_SequenceNumber_impl_h */
