/* zephc_perf's types, declared with the generated-type engine, both final
 * (plain CDR in XCDR1, the same bytes in XCDR2):
 *     struct PerfSample { unsigned long long seq; long long stampNs;
 *                         sequence<octet, 65536> payload; };
 * registered under "PerfSample" (its TypeCode's name too), unkeyed; and
 * the type of Cyclone DDS ddsperf's KS topics, as its samples lay it out
 * on the wire,
 *     struct KeyedSeq { unsigned long seq; @key unsigned long keyval;
 *                       sequence<octet, 65536> baggage; };
 * under "KeyedSeq" (ddsperf's baggage is unbounded; 64 KiB here); and,
 * for samples above 64 KiB,
 *     struct PerfLargeSample { unsigned long long seq; long long stampNs;
 *                              sequence<octet, 1048576> payload; };
 * under "PerfLargeSample", unkeyed.
 * PerfSample's 8-byte members make it the type that shows where a batch's
 * samples align: each from its own start in the batch. A sample made by
 * create_data holds a payload (baggage) buffer of EXAMPLES_PERF_PAYLOAD_MAX
 * octets, which a received sample's octets overwrite. */
#ifndef examples_PerfTypes_h
#define examples_PerfTypes_h

#include <zephc/TopicType.h>

#define EXAMPLES_PERF_PAYLOAD_MAX 65536

// clang-format off
#define examples_PerfSample_MEMBERS(M)                                                                                 \
    M(PLAIN, seq, uint64_t, ulonglong, 0)                                                                              \
    M(PLAIN, stampNs, int64_t, longlong, 0)                                                                            \
    M(PRIMSEQ, payload, DDS_UInt8Seq, octet, BOUND(EXAMPLES_PERF_PAYLOAD_MAX))
// clang-format on
ZEPHC_TOPIC_TYPE(examples_PerfSample)

#define EXAMPLES_PERF_LARGE_PAYLOAD_MAX 1048576

// clang-format off
#define examples_PerfLargeSample_MEMBERS(M)                                                                            \
    M(PLAIN, seq, uint64_t, ulonglong, 0)                                                                              \
    M(PLAIN, stampNs, int64_t, longlong, 0)                                                                            \
    M(PRIMSEQ, payload, DDS_UInt8Seq, octet, BOUND(EXAMPLES_PERF_LARGE_PAYLOAD_MAX))
// clang-format on
ZEPHC_TOPIC_TYPE(examples_PerfLargeSample)

/* A KeyedSeq's serialized octets besides its baggage's. */
#define EXAMPLES_KEYED_SEQ_FIXED 12

// clang-format off
#define examples_KeyedSeq_MEMBERS(M)                                                                                   \
    M(PLAIN, seq, uint32_t, ulong, 0)                                                                                  \
    M(PLAIN, keyval, uint32_t, ulong, KEY)                                                                             \
    M(PRIMSEQ, baggage, DDS_UInt8Seq, octet, BOUND(EXAMPLES_PERF_PAYLOAD_MAX))
// clang-format on
ZEPHC_TOPIC_TYPE(examples_KeyedSeq)

#endif /* examples_PerfTypes_h */
