/* The realistic sample of cdr_bench: four longs, a double, a string of 32
 * characters (bound 33 with the terminator) and a sequence of 100 floats,
 * 468 bytes of CDR, written and read field by field through the CDR stream
 * functions as generated type support does. The functions are compiled
 * twice: with the header-inline fast paths (CdrSample.cpp) and with calls
 * to the exported functions only (CdrSampleCalls.cpp), so one run compares
 * the two. */
#ifndef bench_CdrSample_h
#define bench_CdrSample_h

#include <stdint.h>

struct ORXCdrStream;

namespace zeph::bench {

constexpr uint32_t SAMPLE_NAME_BOUND = 33;
constexpr uint32_t SAMPLE_FLOAT_COUNT = 100;
constexpr uint32_t SAMPLE_SIZE = 468;

struct Sample {
    int32_t a, b, c, d;
    double e;
    char name[SAMPLE_NAME_BOUND];
    uint32_t floatCount;
    float floats[SAMPLE_FLOAT_COUNT];
};

/* The same values every time (run-time data: nothing is constant-folded). */
Sample makeSample();

bool serializeSample(ORXCdrStream *s, const Sample &v);
bool deserializeSample(ORXCdrStream *s, Sample &v);
bool serializeSampleThroughCalls(ORXCdrStream *s, const Sample &v);
bool deserializeSampleThroughCalls(ORXCdrStream *s, Sample &v);

} // namespace zeph::bench

#endif
