/* The realistic sample through the CDR stream functions (see CdrSample.h).
 * Compiled twice: as it is, with the header-inline fast paths, and from
 * CdrSampleCalls.cpp with ORX_CDR_STREAM_NO_INLINE and other names, calling
 * the exported functions only. */
#include "CdrSample.h"

#include <stdio.h>
#include <string.h>

#include "cdr/stream/CdrArray.h"

#ifndef ZEPH_BENCH_SAMPLE_SERIALIZE
#define ZEPH_BENCH_SAMPLE_SERIALIZE serializeSample
#define ZEPH_BENCH_SAMPLE_DESERIALIZE deserializeSample
#define ZEPH_BENCH_SAMPLE_MAKE 1
#endif

namespace zeph::bench {

#if ZEPH_BENCH_SAMPLE_MAKE
Sample makeSample()
{
    Sample v;
    memset(&v, 0, sizeof v);
    v.a = 1;
    v.b = -2;
    v.c = 3;
    v.d = 400000;
    v.e = 2.5;
    snprintf(v.name, sizeof v.name, "%s", "sensor/temperature/room-0042/abc");
    v.floatCount = SAMPLE_FLOAT_COUNT;
    for (uint32_t i = 0; i < SAMPLE_FLOAT_COUNT; ++i) {
        v.floats[i] = (float)i * 0.5f;
    }
    return v;
}
#endif

bool ZEPH_BENCH_SAMPLE_SERIALIZE(ORXCdrStream *s, const Sample &v)
{
    return ORXCdrStream_serializePrimitiveArray(s, &v.a, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_serializePrimitiveArray(s, &v.b, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_serializePrimitiveArray(s, &v.c, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_serializePrimitiveArray(s, &v.d, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_serializePrimitiveArray(s, &v.e, 1, ORX_CDR_PRIMITIVE_TYPE_DOUBLE) &&
           ORXCdrStream_serializeString(s, v.name, SAMPLE_NAME_BOUND) &&
           ORXCdrStream_serializePrimitiveSequence(s, v.floats, v.floatCount, SAMPLE_FLOAT_COUNT,
                                                   ORX_CDR_PRIMITIVE_TYPE_FLOAT);
}

bool ZEPH_BENCH_SAMPLE_DESERIALIZE(ORXCdrStream *s, Sample &v)
{
    return ORXCdrStream_deserializePrimitiveArray(s, &v.a, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_deserializePrimitiveArray(s, &v.b, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_deserializePrimitiveArray(s, &v.c, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_deserializePrimitiveArray(s, &v.d, 1, ORX_CDR_PRIMITIVE_TYPE_LONG) &&
           ORXCdrStream_deserializePrimitiveArray(s, &v.e, 1, ORX_CDR_PRIMITIVE_TYPE_DOUBLE) &&
           ORXCdrStream_deserializeString(s, v.name, SAMPLE_NAME_BOUND) &&
           ORXCdrStream_deserializePrimitiveSequence(s, v.floats, &v.floatCount, SAMPLE_FLOAT_COUNT,
                                                     ORX_CDR_PRIMITIVE_TYPE_FLOAT);
}

} // namespace zeph::bench
