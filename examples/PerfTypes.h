/* zephc_perf's types, declared with the generated-type engine:
 *     struct PerfSample { unsigned long long seq; long long stampNs;
 *                         sequence<octet, 65536> payload; };
 * registered under "PerfSample" (its TypeCode's name too), unkeyed and
 * final. Its 8-byte members make it the type that shows where a batch's
 * samples align: each from its own start in the batch. A sample made by
 * examples_PerfSampleTypeSupport_create_data holds a payload buffer of
 * EXAMPLES_PERF_PAYLOAD_MAX octets. */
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

#endif /* examples_PerfTypes_h */
