/* The realistic sample through calls of the exported CDR stream functions
 * only: the header-inline fast paths switched off. */
#define ORX_CDR_STREAM_NO_INLINE 1
#define ZEPH_BENCH_SAMPLE_SERIALIZE serializeSampleThroughCalls
#define ZEPH_BENCH_SAMPLE_DESERIALIZE deserializeSampleThroughCalls
#define ZEPH_BENCH_SAMPLE_MAKE 0
#include "CdrSample.cpp"
